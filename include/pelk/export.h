// Symbol visibility of the two shared libraries.
//
// Both libraries are built with -fvisibility=hidden; only classes and
// functions marked with one of these macros are part of their ABI. The same
// attribute serves while building and while using a library.
#ifndef PELK_EXPORT_H_
#define PELK_EXPORT_H_

#define PELK_BASE_API __attribute__((visibility("default")))
#define PELK_SORV_API __attribute__((visibility("default")))

#endif  // PELK_EXPORT_H_
