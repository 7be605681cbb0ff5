// The file-result code every report of a file error shows ("Error #" code): the
// operating-system error of the failing call folded onto the codes the system has
// always shown. Linux errors are first named by the DOS error they stand for.
#pragma once

namespace qo::support {

// DOS error codes (and the runtime's 100..106) that the fold knows.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidAccess = 12,
  kDosInvalidDrive = 15,
  kDosCurrentDirectory = 16,
  kDosNotSameDevice = 17,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosLockViolation = 33,
  kDosFileExists = 80,
  kDosReadPastEnd = 100,
  kDosDiskFull = 101,
  kDosNotAssigned = 102,
  kDosNotOpen = 103,
  kDosNotOpenForInput = 104,
  kDosNotOpenForOutput = 105,
  kDosBadNumber = 106,
};

// The DOS error a Linux errno stands for:
//   0 -> 0; ENOENT -> 2; ENOTDIR, ENAMETOOLONG, ELOOP -> 3; EMFILE, ENFILE -> 4;
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY, ENOTEMPTY -> 5; EINVAL -> 12;
//   ENODEV, ENXIO -> 15; EBUSY -> 16; EXDEV -> 17; EIO -> 29; EAGAIN, EDEADLK,
//   ENOLCK -> 33; EEXIST -> 80; ENOSPC, EDQUOT, EFBIG -> 101; EBADF -> 103;
//   anything else -> the errno plus 1000 (a code the fold shows as 255).
int DosErrorFromErrno(int err);

// 0 ok; 2, 3, 12, 15, 16, 17 -> 1; 4 -> 243; 5 -> 241; 100 -> 153; 101 -> 240;
// 102, 103 -> 4; 104 -> 2; 105 -> 3; 106 -> 16; any other -> 255.
int FileResultFromDos(int dos_error);

inline int FileResultFromErrno(int err) { return FileResultFromDos(DosErrorFromErrno(err)); }

}  // namespace qo::support
