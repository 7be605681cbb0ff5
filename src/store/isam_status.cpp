// The keyed record service's result of the last operation (ok flag, IsamError and
// the host failure detail) and the error classes the stores retry on.
#include "store/isam_internal.h"

namespace qo::store {
namespace {

struct Status {
  bool ok = true;
  int error = 0;
  int dos_func = 0;
  int dos_error = 0;
  std::string path;  // the host file of a host failure, when known
};

Status& Last() {
  static Status status;
  return status;
}

// Host failures counted over the run: what a failed change ran into stays known
// after the later steps of that change failed with other codes.
struct HostFailureTally {
  int64_t count = 0;
  int last_errno = 0;
};
HostFailureTally& HostFailures() {
  static HostFailureTally tally;
  return tally;
}

}  // namespace

namespace isam {

void SetOk() {
  Status& last = Last();
  if (!last.ok || last.error != 0 || last.dos_func != 0 || last.dos_error != 0 || !last.path.empty())
    last = Status{};
}

bool Fail(int code) {
  Last() = Status{false, code, 0, 0, {}};
  return false;
}

bool HostFail(int dos_func, int host_errno, const std::string& path) {
  Last() = Status{false, kIsamHostError, dos_func, host_errno, path};
  ++HostFailures().count;
  HostFailures().last_errno = host_errno;
  return false;
}

}  // namespace isam

bool IsamOK() { return Last().ok; }
int IsamError() { return Last().error; }
int IsamDOSFunc() { return Last().dos_func; }
int IsamDOSError() { return Last().dos_error; }
const std::string& IsamHostPath() { return Last().path; }
int64_t HostFailureCount() { return HostFailures().count; }
int LastHostErrno() { return HostFailures().last_errno; }

int ErrorClassOf(int code) {
  if (code == 0) return 0;
  if (code == 9900 || code == 9903 || (code >= 10200 && code <= 10299) || code == 10410) return 1;
  switch (code) {
    case 10110:
    case 10305:
    case 10330:
    case 10332:
    case 10335:
    case 10355:
    case 10397:
    case 10399: return 2;
    default: break;
  }
  if (code >= 10001 && code <= 10009) return 3;
  return 4;
}

int ErrorClass() { return ErrorClassOf(Last().error); }

}  // namespace qo::store
