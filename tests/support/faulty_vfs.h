// A SQLite VFS shim over the default one, itself the default while it
// lives, that fails one step of the next commit on purpose, as a disk or a
// file system may: before the commit point (the rollback journal's sync),
// at it (the journal's deletion, reported failed once the journal is gone)
// or after it (the unlock once the journal is gone). Everything else goes
// to the real VFS as it is. Connections opened while it lives must close
// before it goes.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string_view>

namespace sqlite_test {

class FaultyVfs {
 public:
  enum class Fault {
    kNone,
    kJournalSync,       // the journal's sync fails: SQLITE_IOERR_FSYNC
    kJournalDeletion,   // the journal is deleted, and its deletion answers SQLITE_IOERR_DELETE
    kUnlockAfterCommit  // once the journal is deleted, the database's unlock answers SQLITE_IOERR_UNLOCK
  };

  FaultyVfs() : real_(sqlite3_vfs_find(nullptr)) {
    if (!real_) throw std::runtime_error("SQLite has no default VFS");
    vfs_ = *real_;
    vfs_.zName = "qav_faulty";
    vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.pNext = nullptr;
    vfs_.xOpen = &Open;
    vfs_.xDelete = &Delete;
    vfs_.xAccess = [](sqlite3_vfs* vfs, const char* name, int flags, int* out) {
      return Of(vfs).real_->xAccess(Of(vfs).real_, name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
      return Of(vfs).real_->xFullPathname(Of(vfs).real_, name, size, out);
    };
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("The VFS shim cannot be registered");
  }
  ~FaultyVfs() { sqlite3_vfs_unregister(&vfs_); }
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // The next commit meets `fault`, once.
  void Arm(Fault fault) {
    journalGone_ = false;
    fired_ = false;
    fault_ = fault;
  }
  // Whether the armed fault has happened.
  bool Fired() const { return fired_; }

 private:
  // A file: the shim's part, then the real VFS's file.
  struct File {
    sqlite3_file base;
    FaultyVfs* vfs;
    int flags;
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static FaultyVfs& Of(sqlite3_vfs* vfs) { return *static_cast<FaultyVfs*>(vfs->pAppData); }
  static File& Of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file).Real(); }

  // Whether the armed fault is `fault`; it is then disarmed, having fired.
  bool Fire(Fault fault) {
    Fault armed = fault;
    if (!fault_.compare_exchange_strong(armed, Fault::kNone)) return false;
    fired_ = true;
    return true;
  }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    FaultyVfs& self = Of(vfs);
    File& f = Of(file);
    f.vfs = &self;
    f.flags = flags;
    const int rc = self.real_->xOpen(self.real_, name, f.Real(), flags, outFlags);
    f.base.pMethods = f.Real()->pMethods ? &kMethods : nullptr;
    return rc;
  }

  static int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    FaultyVfs& self = Of(vfs);
    const int rc = self.real_->xDelete(self.real_, name, syncDir);
    if (rc != SQLITE_OK || !std::string_view(name).ends_with("-journal")) return rc;
    if (self.Fire(Fault::kJournalDeletion)) return SQLITE_IOERR_DELETE;
    if (self.fault_ == Fault::kUnlockAfterCommit) self.journalGone_ = true;
    return rc;
  }

  static int Sync(sqlite3_file* file, int flags) {
    if ((Of(file).flags & SQLITE_OPEN_MAIN_JOURNAL) && Of(file).vfs->Fire(Fault::kJournalSync))
      return SQLITE_IOERR_FSYNC;
    return Real(file)->pMethods->xSync(Real(file), flags);
  }

  static int Unlock(sqlite3_file* file, int level) {
    const int rc = Real(file)->pMethods->xUnlock(Real(file), level);
    FaultyVfs& self = *Of(file).vfs;
    if (rc == SQLITE_OK && (Of(file).flags & SQLITE_OPEN_MAIN_DB) && self.journalGone_ &&
        self.Fire(Fault::kUnlockAfterCommit))
      return SQLITE_IOERR_UNLOCK;
    return rc;
  }

  static inline const sqlite3_io_methods kMethods = {
      3,
      [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
      [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), b, n, at); },
      [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
        return Real(f)->pMethods->xWrite(Real(f), b, n, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
      &Sync,
      [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
      [](sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); },
      &Unlock,
      [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
      [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
      [](sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); },
      [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return Real(f)->pMethods->xFetch(Real(f), at, n, out); },
      [](sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); },
  };

  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
  std::atomic<Fault> fault_{Fault::kNone};
  std::atomic<bool> journalGone_{false};
  std::atomic<bool> fired_{false};
};

}  // namespace sqlite_test
