// The positioned-file instances: Linux descriptors, memory, and the fault injector.
#include "platform/positioned_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace qo::platform {

// ---- Linux ------------------------------------------------------------------------
namespace {

// File systems whose pages every process of this machine shares, and no other
// machine writes behind its back: a mapping of a file there is coherent between
// the nodes. Anything else (NFS, SMB/CIFS, FUSE, 9p, Ceph, AFS, one not known
// here) is not mapped, and the keyed store keeps to its locks there.
bool SharesMappings(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0x794C7630,  // overlayfs
      0x2FC12FC1,  // zfs
      0xF2F52010,  // f2fs
      0x4D44,      // vfat
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
  };
  for (const unsigned long magic : kLocal)
    if (static_cast<unsigned long>(fs.f_type) == magic) return true;
  return false;
}

// A mapped page that lies past the end of a file something has cut shorter faults
// with SIGBUS. Copies out of a read mapping run under this guard: the fault ends
// the copy, the read answers false and the caller reads the plain way instead.
// volatile: the compiler must not drop or move the stores around the copy, which
// itself never reads them.
thread_local sigjmp_buf* volatile copy_guard = nullptr;
struct sigaction earlier_bus_action {};

void EscapeIfGuarded(int signal_number) {
  if (signal_number != SIGBUS) return;
  if (sigjmp_buf* guard = copy_guard) {
    copy_guard = nullptr;
    siglongjmp(*guard, 1);
  }
}

void OnBusFault(int signal_number, siginfo_t* info, void* context) {
  EscapeIfGuarded(signal_number);
  // Not one of ours: what was installed before, or the default (the fault recurs
  // when this returns and ends the process as it would have).
  if ((earlier_bus_action.sa_flags & SA_SIGINFO) != 0 && earlier_bus_action.sa_sigaction) {
    earlier_bus_action.sa_sigaction(signal_number, info, context);
  } else if ((earlier_bus_action.sa_flags & SA_SIGINFO) == 0 && earlier_bus_action.sa_handler != SIG_DFL &&
             earlier_bus_action.sa_handler != SIG_IGN) {
    earlier_bus_action.sa_handler(signal_number);
  } else {
    signal(SIGBUS, SIG_DFL);
  }
}

bool BusGuardInstalled() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;  // a jump out leaves SIGBUS unblocked
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &earlier_bus_action) == 0;
  }();
  return installed;
}

bool GuardedCopy(void* to, const void* from, size_t n) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) return false;
  copy_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_guard = nullptr;
  return true;
}

class PosixFile final : public PositionedFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (map_) munmap(map_, map_bytes_);
    if (read_map_) munmap(read_map_, read_map_bytes_);
    close(fd_);
  }

  bool ReadMapped(int64_t offset, void* data, size_t n, int64_t valid_bytes) override {
    if (offset < 0 || valid_bytes < 0 || static_cast<uint64_t>(offset) + n > static_cast<uint64_t>(valid_bytes))
      return false;
    if (static_cast<uint64_t>(valid_bytes) > read_map_bytes_ && !GrowReadMap(static_cast<size_t>(valid_bytes)))
      return false;
    return GuardedCopy(data, static_cast<const uint8_t*>(read_map_) + offset, n);
  }

  void* MapShared(size_t bytes) override {
    if (map_) return map_bytes_ >= bytes ? map_ : nullptr;
    if (bytes == 0 || !SharesMappings(fd_)) return nullptr;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return nullptr;
    // Grown, never cut: a longer file keeps what lies past the mapped bytes.
    if (st.st_size < static_cast<off_t>(bytes) && ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return nullptr;
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (area == MAP_FAILED) return nullptr;
    map_ = area;
    map_bytes_ = bytes;
    return map_;
  }

  int ReadAt(int64_t offset, void* data, size_t n, size_t* got) override {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
      const ssize_t r = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return 0;
  }

  int WriteAt(int64_t offset, const void* data, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
      const ssize_t r = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(r);
    }
    return 0;
  }

  // Blocks set aside past the end, the size kept: the layout the readers see does
  // not change. A file system without the call is written as before.
  int Reserve(int64_t offset, int64_t n) override {
    if (n <= 0) return 0;
    for (;;) {
      if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EOPNOTSUPP || errno == ENOSYS) return 0;
      return errno;
    }
  }

  int Size(int64_t* size) override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return errno;
    *size = st.st_size;
    return 0;
  }

  int Truncate(int64_t size) override { return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno; }
  int Sync() override { return fsync(fd_) == 0 ? 0 : errno; }

  // Open-file-description locks: they belong to this open of the file, so two opens
  // in one process conflict like two nodes, and closing some other descriptor of
  // the file does not drop them. A forked child shares its parent's open, so a
  // child that is to act as another node opens the file itself.
  int Lock(bool exclusive) override {
    for (;;) {
      struct flock lock = ByteZero(exclusive ? F_WRLCK : F_RDLCK);
      if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return 0;
      if (errno == EINTR) continue;
      return errno == EACCES ? EAGAIN : errno;
    }
  }

  void Unlock() override {
    struct flock lock = ByteZero(F_UNLCK);
    (void)fcntl(fd_, F_OFD_SETLK, &lock);
  }

 private:
  static struct flock ByteZero(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
  }

  // The read mapping reaches a quarter past what is asked (whole MiB), so a file
  // that grows a record at a time is mapped again only now and then; pages past the
  // end of the file are never touched.
  bool GrowReadMap(size_t bytes) {
    if (read_map_refused_) return false;
    if (!read_map_ && (!SharesMappings(fd_) || !BusGuardInstalled())) {
      read_map_refused_ = true;
      return false;
    }
    constexpr size_t kStep = size_t{1} << 20;
    const size_t wanted = (bytes + bytes / 4 + kStep - 1) / kStep * kStep;
    void* area = read_map_ ? mremap(read_map_, read_map_bytes_, wanted, MREMAP_MAYMOVE)
                           : mmap(nullptr, wanted, PROT_READ, MAP_SHARED, fd_, 0);
    if (area == MAP_FAILED) return false;
    read_map_ = area;
    read_map_bytes_ = wanted;
    return true;
  }

  int fd_;
  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  void* read_map_ = nullptr;
  size_t read_map_bytes_ = 0;
  bool read_map_refused_ = false;
};

}  // namespace

int PosixPositionedFiles::Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) {
  int flags = mode == OpenMode::kRead ? O_RDONLY : O_RDWR;
  if (mode == OpenMode::kCreate) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  *file = std::make_unique<PosixFile>(fd);
  return 0;
}

bool PosixPositionedFiles::Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

int PosixPositionedFiles::Remove(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

int PosixPositionedFiles::Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- Memory -----------------------------------------------------------------------
struct MemoryPositionedFiles::Node {
  std::string bytes;
  // The shared mapping every open of the file gets (its bytes are not the file's:
  // tests of the store look only at its change counter).
  alignas(64) uint8_t shared_area[64] = {};
  const void* exclusive = nullptr;  // the open holding the exclusive lock
  std::set<const void*> shared;     // the opens holding shared locks
};

namespace {

class MemoryFile final : public PositionedFile {
 public:
  MemoryFile(std::shared_ptr<MemoryPositionedFiles::Node> node, bool writable)
      : node_(std::move(node)), writable_(writable) {}
  ~MemoryFile() override { Unlock(); }

  int ReadAt(int64_t offset, void* data, size_t n, size_t* got) override {
    if (offset < 0) return EINVAL;
    const std::string& b = node_->bytes;
    const size_t at = static_cast<size_t>(offset);
    *got = at < b.size() ? std::min(n, b.size() - at) : 0;
    if (*got) std::memcpy(data, b.data() + at, *got);
    return 0;
  }

  int WriteAt(int64_t offset, const void* data, size_t n) override {
    if (!writable_) return EBADF;
    if (offset < 0) return EINVAL;
    std::string& b = node_->bytes;
    const size_t at = static_cast<size_t>(offset);
    if (b.size() < at + n) b.resize(at + n, '\0');
    if (n) std::memcpy(b.data() + at, data, n);
    return 0;
  }

  int Size(int64_t* size) override {
    *size = static_cast<int64_t>(node_->bytes.size());
    return 0;
  }

  int Truncate(int64_t size) override {
    if (!writable_) return EBADF;
    if (size < 0) return EINVAL;
    node_->bytes.resize(static_cast<size_t>(size), '\0');
    return 0;
  }

  int Sync() override { return 0; }

  int Lock(bool exclusive) override {
    Node& n = *node_;
    const bool others_shared = n.shared.size() > (n.shared.count(this) ? 1u : 0u);
    if (n.exclusive && n.exclusive != this) return EAGAIN;
    if (exclusive && others_shared) return EAGAIN;
    // A lock of the other kind replaces this open's own, as fcntl does.
    n.shared.erase(this);
    if (n.exclusive == this) n.exclusive = nullptr;
    if (exclusive) {
      n.exclusive = this;
    } else {
      n.shared.insert(this);
    }
    return 0;
  }

  void Unlock() override {
    node_->shared.erase(this);
    if (node_->exclusive == this) node_->exclusive = nullptr;
  }

  void* MapShared(size_t bytes) override {
    return bytes <= sizeof node_->shared_area ? node_->shared_area : nullptr;
  }

 private:
  using Node = MemoryPositionedFiles::Node;
  std::shared_ptr<Node> node_;
  bool writable_;
};

}  // namespace

MemoryPositionedFiles::MemoryPositionedFiles() = default;
MemoryPositionedFiles::~MemoryPositionedFiles() = default;

int MemoryPositionedFiles::Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (mode != OpenMode::kCreate) return ENOENT;
    it = files_.emplace(path, std::make_shared<Node>()).first;
  }
  *file = std::make_unique<MemoryFile>(it->second, mode != OpenMode::kRead);
  return 0;
}

bool MemoryPositionedFiles::Exists(const std::string& path) { return files_.count(path) != 0; }

int MemoryPositionedFiles::Remove(const std::string& path) { return files_.erase(path) ? 0 : ENOENT; }

int MemoryPositionedFiles::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  std::shared_ptr<Node> node = it->second;
  files_.erase(it);
  files_[to] = std::move(node);
  return 0;
}

std::string MemoryPositionedFiles::Bytes(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second->bytes;
}

void MemoryPositionedFiles::SetBytes(const std::string& path, const std::string& bytes) {
  auto& node = files_[path];
  if (!node) node = std::make_shared<Node>();
  node->bytes = bytes;
}

// ---- Faults -----------------------------------------------------------------------
class FaultyPositionedFiles::File final : public PositionedFile {
 public:
  File(FaultyPositionedFiles& owner, std::unique_ptr<PositionedFile> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}

  int ReadAt(int64_t offset, void* data, size_t n, size_t* got) override {
    return inner_->ReadAt(offset, data, n, got);
  }

  int WriteAt(int64_t offset, const void* data, size_t n) override {
    bool short_write = false;
    if (const int err = owner_.WriteFault(&short_write)) {
      if (short_write && n / 2 > 0) (void)inner_->WriteAt(offset, data, n / 2);
      return err;
    }
    const int64_t room = Room();
    if (owner_.disk_full_ && offset + static_cast<int64_t>(n) > room) {
      if (room > offset) (void)inner_->WriteAt(offset, data, static_cast<size_t>(room - offset));
      return ENOSPC;
    }
    return inner_->WriteAt(offset, data, n);
  }

  int Reserve(int64_t offset, int64_t n) override {
    bool short_write = false;
    if (const int err = owner_.WriteFault(&short_write)) return err;
    if (n <= 0) return 0;
    if (owner_.disk_full_ && offset + n > Room()) return ENOSPC;
    if (const int err = inner_->Reserve(offset, n)) return err;
    int64_t& end = owner_.reserved_end_[path_];
    end = std::max(end, offset + n);
    return 0;
  }

  int Size(int64_t* size) override { return inner_->Size(size); }
  int Truncate(int64_t size) override { return inner_->Truncate(size); }
  int Sync() override { return inner_->Sync(); }
  int Lock(bool exclusive) override { return owner_.locks_held_elsewhere_ ? EAGAIN : inner_->Lock(exclusive); }
  void Unlock() override { inner_->Unlock(); }

 private:
  // How far the file may grow on a full disk: its size or its reserved room.
  int64_t Room() {
    int64_t size = 0;
    (void)inner_->Size(&size);
    const auto it = owner_.reserved_end_.find(path_);
    return it == owner_.reserved_end_.end() ? size : std::max(size, it->second);
  }

  FaultyPositionedFiles& owner_;
  std::unique_ptr<PositionedFile> inner_;
  std::string path_;
};

void FaultyPositionedFiles::FailNthWrite(int nth, int err, bool short_write, bool sticky) {
  fail_at_ = nth;
  err_ = err;
  short_write_ = short_write;
  sticky_ = sticky;
  writes_ = 0;
}

void FaultyPositionedFiles::Heal() {
  fail_at_ = 0;
  disk_full_ = false;
  locks_held_elsewhere_ = false;
  open_fault_err_ = 0;
}

int FaultyPositionedFiles::WriteFault(bool* short_write) {
  if (fail_at_ <= 0) return 0;
  ++writes_;
  if (writes_ < fail_at_ || (writes_ > fail_at_ && !sticky_)) return 0;
  *short_write = short_write_;
  return err_;
}

int FaultyPositionedFiles::Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) {
  std::unique_ptr<PositionedFile> inner;
  if (open_fault_err_ != 0 && path.ends_with(open_fault_path_)) return open_fault_err_;
  if (const int err = inner_.Open(path, mode, &inner)) return err;
  *file = std::make_unique<File>(*this, std::move(inner), path);
  return 0;
}

int FaultyPositionedFiles::Remove(const std::string& path) {
  const int err = inner_.Remove(path);
  if (err == 0) reserved_end_.erase(path);
  return err;
}

int FaultyPositionedFiles::Rename(const std::string& from, const std::string& to) {
  const int err = inner_.Rename(from, to);
  if (err != 0) return err;
  reserved_end_.erase(to);
  if (auto it = reserved_end_.find(from); it != reserved_end_.end()) {
    reserved_end_[to] = it->second;
    reserved_end_.erase(from);
  }
  return 0;
}

// ---- The installed instance -------------------------------------------------------
namespace {

PositionedFiles*& Installed() {
  static PositionedFiles* installed = nullptr;
  return installed;
}

}  // namespace

void EscapeMappedCopyFault(int signal_number) { EscapeIfGuarded(signal_number); }

PositionedFiles& CurrentPositionedFiles() {
  static PosixPositionedFiles posix;
  return Installed() ? *Installed() : posix;
}

void InstallPositionedFiles(PositionedFiles* files) { Installed() = files; }

}  // namespace qo::platform
