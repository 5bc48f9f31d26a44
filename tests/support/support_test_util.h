#pragma once
// Shared pieces of the support tests: a private registry per test and direct looks at it. Off
// Windows that registry is a hive file in a fresh folder. On Windows it is the current user's real
// registry (in the test runs, the build's own Wine prefix): the tests keep to
// HKEY_CURRENT_USER\Software\Quenvard, which is emptied before and after each test.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

#include "Registry_Access.h"
#include "registry_hive.h"
#ifndef _WIN32
#include "registry_hive_file.h"
#endif

namespace vz::support::test {

inline const QByteArray kHiveHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

inline void resetBuffer() {
    RegKey.clear();
    RegName.clear();
    RegType = 0;
    RegInteger = 0;
    RegString.clear();
    RegBytes.clear();
}

#ifdef _WIN32
// The current user's real registry, read and written with the registry's own calls rather than
// through the units under test (real_registry_win32.cpp).
class RealRegistry {
public:
    // Removes Software\Quenvard with everything below it, and whatever write() put elsewhere.
    void reset();
    // Stores every key and value of the hive; an empty text when done, else what was refused.
    QString write(const registry::Hive& hive);
    std::optional<registry::RawValue> value(const QString& key, const QString& name) const;
    bool keyExists(const QString& key) const;
    QStringList subkeyNames(const QString& key) const;
    QStringList valueNames(const QString& key) const;

private:
    std::vector<QString> keysMade_;                       // outside Software\Quenvard, parents first
    std::vector<std::pair<QString, QString>> valuesPut_;  // in keys outside it that were there before
};
#endif

// Gives each test a registry of its own, empty to begin with.
class HiveFileTest : public ::testing::Test {
protected:
#ifdef _WIN32
    void SetUp() override {
        registry_.reset();
        ASSERT_FALSE(keyExists(QStringLiteral("Software\\Quenvard"))) << "the tests' key cannot be emptied";
        resetBuffer();
    }
    void TearDown() override {
        registry_.reset();
        // Every user's hive has Software: gone, the reset took more than what the test made.
        EXPECT_TRUE(keyExists(QStringLiteral("Software"))) << "the reset emptied the current user's registry";
        resetBuffer();
    }

    // The text is parsed as the hive file's would be, and its keys and values are stored.
    void writeHiveText(const QByteArray& body, bool withHeader = true) {
        QString error;
        const auto parsed = registry::parseHive(withHeader ? kHiveHeader + body : body, &error);
        ASSERT_TRUE(parsed.has_value()) << error.toStdString();
        const QString refused = registry_.write(*parsed);
        ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
    }
    std::optional<registry::RawValue> stored(const QString& key, const QString& name) const {
        return registry_.value(key, name);
    }
    bool keyExists(const QString& key) const { return registry_.keyExists(key); }
    // The names as the registry keeps them, in their first spelling.
    QStringList subkeyNames(const QString& key) const { return registry_.subkeyNames(key); }
    QStringList valueNames(const QString& key) const { return registry_.valueNames(key); }

    RealRegistry registry_;
#else
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        hivePath_ = dir_.path() + QStringLiteral("/config/vezediri/registry.reg");
        registry::setHiveFilePath(hivePath_);
        resetBuffer();
    }
    void TearDown() override {
        registry::setHiveFilePath({});
        resetBuffer();
    }

    void writeHiveText(const QByteArray& body, bool withHeader = true) {
        QDir().mkpath(QFileInfo(hivePath_).absolutePath());
        QFile f(hivePath_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(withHeader ? kHiveHeader + body : body);
    }
    QByteArray hiveBytes() const {
        QFile f(hivePath_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    registry::Hive hive() const { return registry::loadHive(hivePath_); }
    // The stored value, straight from the file.
    std::optional<registry::RawValue> stored(const QString& key, const QString& name) const {
        const registry::Hive h = hive();
        const auto* k = h.find(*registry::splitKeyPath(key));
        if (!k) return std::nullopt;
        const auto* v = k->find(name);
        if (!v) return std::nullopt;
        return v->value;
    }
    bool keyExists(const QString& key) const { return hive().find(*registry::splitKeyPath(key)) != nullptr; }
    QStringList subkeyNames(const QString& key) const {
        const QStringList parent = *registry::splitKeyPath(key);
        const registry::Hive h = hive();
        QStringList names;
        for (const auto& [folded, k] : h.keys()) {
            if (k.path.size() != parent.size() + 1) continue;
            bool below = true;
            for (qsizetype i = 0; i < parent.size(); ++i)
                below = below && k.path[i].compare(parent[i], Qt::CaseInsensitive) == 0;
            if (below) names << k.path.last();
        }
        return names;
    }
    QStringList valueNames(const QString& key) const {
        const registry::Hive h = hive();
        const auto* k = h.find(*registry::splitKeyPath(key));
        QStringList names;
        if (k)
            for (const auto& v : k->values) names << v.name;
        return names;
    }

    QTemporaryDir dir_;
    QString hivePath_;
#endif
};

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

}  // namespace vz::support::test
