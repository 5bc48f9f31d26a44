#pragma once
// The benchmark program's measurements. Each lives in its own file and adds itself with a static
// BenchRegistration; the program runs them in name order on every database it is given.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vz::bench {

struct BenchContext {
    std::filesystem::path database;
    std::filesystem::path scratch;  // a directory for copies (measurements that write)
    // Figures recorded so far for this database, by name ("full scan s", ...), for ratios.
    std::vector<std::pair<std::string, double>>* figures;
    std::string label;  // the database's column in the side-by-side table

    void record(const std::string& name, double value) const { figures->emplace_back(name, value); }
    // A figure for the closing table, which shows each database's figures side by side.
    void summarize(const std::string& what, double value, const std::string& unit, const std::string& goal) const;
    double figure(const std::string& name) const {
        for (const auto& [n, v] : *figures)
            if (n == name) return v;
        return 0;
    }
};

struct Bench {
    std::string name;  // run order is by name: prefix with a number
    std::function<void(const BenchContext&)> run;
};

std::vector<Bench>& benchTable();

struct BenchRegistration {
    explicit BenchRegistration(Bench b) { benchTable().push_back(std::move(b)); }
};

// Seconds taken by the best of `repeat` runs of f.
inline double bestOf(int repeat, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace vz::bench
