// errno -> DOS error -> file-result code. Kept in two steps so a log line or a
// busy report can name the DOS error where the system shows one.
#include "support/file_result.h"

#include <cerrno>

namespace qo::support {

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY: return kDosAccessDenied;
    case EINVAL: return kDosInvalidAccess;
    case ENODEV:
    case ENXIO: return kDosInvalidDrive;
    case EBUSY: return kDosCurrentDirectory;
    case EXDEV: return kDosNotSameDevice;
    case EIO: return kDosWriteFault;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return kDosLockViolation;
    case EEXIST: return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskFull;
    case EBADF: return kDosNotOpen;
    // The offset keeps an errno without a case of its own from being read as a DOS code with the
    // same number. ENOMEM is 12 on Linux, which unshifted would be kDosInvalidAccess and fold to
    // 1; as 1012 it reaches the default of FileResultFromDos and shows as 255.
    default: return 1000 + err;
  }
}

int FileResultFromDos(int dos_error) {
  switch (dos_error) {
    case kDosOk: return 0;
    case kDosFileNotFound:
    case kDosPathNotFound:
    case kDosInvalidAccess:
    case kDosInvalidDrive:
    case kDosCurrentDirectory:
    case kDosNotSameDevice: return 1;
    case kDosTooManyOpenFiles: return 243;
    case kDosAccessDenied: return 241;
    case kDosReadPastEnd: return 153;
    case kDosDiskFull: return 240;
    case kDosNotAssigned:
    case kDosNotOpen: return 4;
    case kDosNotOpenForInput: return 2;
    case kDosNotOpenForOutput: return 3;
    case kDosBadNumber: return 16;
    // Besides the shifted errno values, this takes the named codes without a case above:
    // kDosWriteFault, kDosReadFault, kDosLockViolation and kDosFileExists. EIO, EAGAIN and EEXIST
    // therefore all show as 255, and only the DOS code from the first step tells them apart.
    default: return 255;
  }
}

}  // namespace qo::support
