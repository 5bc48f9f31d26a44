// File-backed registry for platforms without one. See registry_hive_file.h for the guarantees.
#include "registry_hive_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace vz::support::registry {

namespace {

// Keeps the registry in one text file. Reads and writes both go through readHiveFile; updateHive
// adds the lock, lets a callback edit the hive and hands the serialized result to storeAtomically.
// openBackendKey returns a FileKey that answers reads from the snapshot taken at opening, and each
// setValue goes through updateHive and replaces that snapshot with the merged hive. An empty
// g_hivePath means the default place.
QString g_hivePath;

// Holds the lock from construction to the end of the scope. The lock belongs to this one
// descriptor, so a second FileLock on the same path waits even within the same process: a change
// callback must not call updateHive for the same file, or it would wait forever.
class FileLock {
public:
    explicit FileLock(const QString& lockPath) {
        fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw RegistryError("cannot open the registry lock file");
        int rc;
        do {
            // flock waits until the holder lets go; a signal can interrupt the wait with EINTR,
            // which is no failure, so it is tried again.
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            throw RegistryError("cannot lock the registry file");
        }
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would share the descriptor, and the first one destroyed would drop the lock while the
    // other still relied on it.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

struct FileRead {
    bool exists = false;
    std::optional<Hive> hive;  // nullopt: present but unparsable
};

// Three outcomes: a missing or zero-length file gives an empty hive, a parsable one its contents,
// and an unparsable one nullopt, which tells updateHive to move it aside.
FileRead readHiveFile(const QString& path) {
    FileRead out;
    QFile f(path);
    if (!f.exists()) {
        out.hive = Hive();
        return out;
    }
    out.exists = true;
    // A file that exists but cannot be read must throw: taken as empty, it would be replaced by a
    // nearly empty hive on the next update.
    if (!f.open(QIODevice::ReadOnly)) throw RegistryError("cannot read the registry file");
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw RegistryError("cannot read the registry file");
    out.hive = bytes.isEmpty() ? std::optional<Hive>(Hive()) : parseHive(bytes);
    return out;
}

void moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // The stamp has one-second resolution, so a second file set aside within the same second gets
    // -2, the next -3, and so on; rename would otherwise replace the earlier one.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        throw RegistryError("cannot move the unreadable registry file aside");
}

// write may accept fewer bytes than asked. Of 10 bytes with 6 taken, done becomes 6 and the next
// call offers the remaining 4.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

void storeAtomically(const QString& path, const QByteArray& bytes) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkstemp fills in the XXXXXX inside tmpl, so tmpl afterwards holds the real name.
    QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw RegistryError("cannot create a temporary registry file");
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close comes first so that the descriptor is released even after a failed write, and rename
    // is reached only if write, sync and close all succeeded. On failure the old file stays as it
    // was.
    if (::close(fd) != 0 || !ok || ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmpl.constData());
        throw RegistryError("cannot write the registry file");
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

class FileKey : public OpenedKey {
public:
    FileKey(QString file, QStringList parts, std::uint32_t access, Hive snapshot)
        : file_(std::move(file)), parts_(std::move(parts)), access_(access), snapshot_(std::move(snapshot)) {}

    std::optional<RawValue> value(const QString& name) override {
        // Bit 0x1 is set in KeyRead (0x20019) but not in KeyWrite (0x20006); bit 0x2, tested in
        // setValue, is the reverse.
        if (!(access_ & 0x1)) throw RegistryError("the key is not open for reading");
        const HiveKey* key = snapshot_.find(parts_);
        if (!key) return std::nullopt;
        const HiveValue* v = key->find(name);
        if (!v) return std::nullopt;
        return v->value;
    }

    void setValue(const QString& name, const RawValue& value) override {
        if (!(access_ & 0x2)) throw RegistryError("the key is not open for writing");
        if (!isStorableValueName(name)) throw RegistryError("the value name cannot be stored");
        // The edit is applied to the freshly read file, not to the snapshot, so values stored by
        // other programs since opening are kept. create brings the key back if it has vanished
        // meanwhile. If updateHive throws, the snapshot keeps its former state.
        snapshot_ = updateHive(file_, [&](Hive& hive) {
            hive.create(parts_).set(name, value);
            return true;
        });
    }

private:
    QString file_;
    QStringList parts_;
    std::uint32_t access_;
    Hive snapshot_;
};

}  // namespace

QString defaultHiveFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one; otherwise the place would depend on
    // the working directory.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vezediri/registry.reg");
}

void setHiveFilePath(const QString& path) { g_hivePath = path; }

QString hiveFilePath() { return g_hivePath.isEmpty() ? defaultHiveFilePath() : g_hivePath; }

// Needs no lock, since rename swaps the file in one step. Unparsable content is left where it is;
// only updateHive moves it. A file that cannot be read still throws.
Hive loadHive(const QString& path) {
    FileRead r = readHiveFile(path);
    return r.hive ? std::move(*r.hive) : Hive();
}

Hive updateHive(const QString& path, const std::function<bool(Hive&)>& change) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw RegistryError("cannot create the registry folder");
    FileLock lock(path + QStringLiteral(".lock"));
    FileRead r = readHiveFile(path);
    Hive hive;
    if (r.hive) {
        hive = std::move(*r.hive);
    } else {
        moveAside(path);
    }
    // After a move aside the hive is stored even when change returns false, so that a parsable
    // file stands at the path again.
    if (change(hive) || !r.hive) storeAtomically(path, serializeHive(hive));
    return hive;
}

std::unique_ptr<OpenedKey> openBackendKey(RegistryRoot, const QString& key, bool create, std::uint32_t access) {
    const auto parts = splitKeyPath(key);
    if (!parts) return nullptr;
    const QString file = hiveFilePath();
    try {
        Hive hive;
        if (create) {
            hive = updateHive(file, [&](Hive& h) {
                // Returning false for an existing key spares a rewrite of the file on each
                // opening.
                if (h.find(*parts)) return false;
                h.create(*parts);
                return true;
            });
        } else {
            hive = loadHive(file);
            if (!parts->isEmpty() && !hive.find(*parts)) return nullptr;  // the root always exists
        }
        return std::make_unique<FileKey>(file, *parts, access, std::move(hive));
    } catch (const RegistryError&) {
        return nullptr;
    }
}

}  // namespace vz::support::registry
