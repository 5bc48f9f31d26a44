#pragma once
// Shared pieces of the support tests: a private hive file per test and direct looks at it.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Registry_Access.h"
#include "registry_hive.h"
#include "registry_hive_file.h"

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

// Points the registry at a hive file in a fresh folder for the test's lifetime.
class HiveFileTest : public ::testing::Test {
protected:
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

    QTemporaryDir dir_;
    QString hivePath_;
};

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

}  // namespace vz::support::test
