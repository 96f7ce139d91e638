// The base layer of the product family: exception classes, reference
// counting, the string table, worker tasks and folder helpers.
//
// Every class here is a plain building block of libPelkBase64.so; the
// record-search library builds on them and never replaces them.
#ifndef PELK_BASE_H_
#define PELK_BASE_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pelk/export.h"

namespace Pelk {

// General error codes shared by the whole product family.
enum eBaseErrorCode : int32_t {
  eErrInvalidArgument = 1,
  eErrInvalidFilePath = 3,
  eErrOutOfMemory = 5,
  eErrIndexOutOfRange = 8,
  eErrTaskFailed = 17,
  eErrFileWrite = 2001,
  eErrFileRead = 2004,
};

// An error reported by throwing by value: a code and an optional free-text
// argument (a message, a path or a location tag such as "[368]").
//
// Also a std::exception: what() gives the description followed, when the
// description does not already show it, by ": " and the argument. The text
// is composed when the object is built, so what() is cheap and thread-safe.
class PELK_BASE_API BaseException : public std::exception {
 public:
  explicit BaseException(int32_t code);
  BaseException(int32_t code, const std::string& argument);
  BaseException(const BaseException&) = default;
  BaseException& operator=(const BaseException&) = default;
  ~BaseException() override;

  virtual std::string GetErrorDescription() const;

  int32_t GetErrorId() const { return m_code; }
  std::string GetErrorArg() const { return m_argument; }

  const char* what() const noexcept override { return m_what.c_str(); }

 protected:
  // Recomposes what() from the most derived GetErrorDescription(); every
  // derived class that overrides the description calls it in its
  // constructor.
  void ComposeWhat();

 private:
  int32_t m_code;
  std::string m_argument;
  std::string m_what;
};

// An index outside [0, max] of a bounded collection.
class PELK_BASE_API OutOfBoundsException : public BaseException {
 public:
  OutOfBoundsException(int32_t code, int32_t current, int32_t max);
  std::string GetErrorDescription() const override;
  int32_t GetCurrentIndex() const { return m_current; }
  int32_t GetMaxIndex() const { return m_max; }

 private:
  int32_t m_current;
  int32_t m_max;
};

// A failed read or write of a file or stream; 2001 for a write, 2004 for a
// read. The path is empty for streams that the library did not open.
class PELK_BASE_API FileIOException : public BaseException {
 public:
  explicit FileIOException(int32_t code);
  FileIOException(int32_t code, const std::string& argument);
  FileIOException(int32_t code, const std::string& argument,
                  const std::string& pathname);
  std::string GetErrorDescription() const override;
  std::string GetPathname() const { return m_pathname; }

 private:
  std::string m_pathname;
};

// A file that another party holds locked.
class PELK_BASE_API LockException : public BaseException {
 public:
  LockException(int32_t code, const std::string& pathname);
  std::string GetErrorDescription() const override;
  std::string GetPathname() const { return m_pathname; }

 private:
  std::string m_pathname;
};

// A malformed XML document; the second text names the offending part.
class PELK_BASE_API XMLFormatException : public BaseException {
 public:
  XMLFormatException(int32_t code, const std::string& argument,
                     const std::string& detail);
  std::string GetErrorDescription() const override;
  std::string GetDetail() const { return m_detail; }

 private:
  std::string m_detail;
};

// An operation the user cancelled.
class PELK_BASE_API UserCanceledException : public BaseException {
 public:
  explicit UserCanceledException(int32_t code);
  std::string GetErrorDescription() const override;
};

// A fault signalled by the operating system; the value is its own code.
class PELK_BASE_API StructuredException : public BaseException {
 public:
  StructuredException(int32_t code, uint32_t value);
  std::string GetErrorDescription() const override;
  uint32_t GetValue() const { return m_value; }

 private:
  uint32_t m_value;
};

// An operating-system call that failed; the value is the system's error.
class PELK_BASE_API WinOperationException : public BaseException {
 public:
  WinOperationException(int32_t code, uint32_t value);
  std::string GetErrorDescription() const override;
  uint32_t GetValue() const { return m_value; }

 private:
  uint32_t m_value;
};

// A collection used against its rules.
class PELK_BASE_API CollectionException : public BaseException {
 public:
  CollectionException(int32_t code, const std::string& argument);
  std::string GetErrorDescription() const override;
};

// The one reference count of every counted object of the product family
// (RefCounter's, the results store's, the approximate engine's): atomic, so
// references may be taken and dropped from any thread. The object that
// holds it destroys itself when Drop() leaves no reference (0 or less: an
// object that was never given a reference goes with its first release).
// A copy starts with no references of its own: it is another object.
class RefCount {
 public:
  RefCount() = default;
  RefCount(const RefCount&) {}
  RefCount& operator=(const RefCount&) { return *this; }

  // Returns the new count.
  int32_t Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the count left; at 0 or less the caller destroys the object.
  int32_t Drop() {
    // acq_rel: the thread that drops the last reference sees every write
    // that other holders made before they dropped theirs.
    return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  int32_t Get() const { return m_count.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> m_count{0};
};

// Intrusive reference count of host-visible objects. Create functions hand
// out one reference; Release() destroys the object through the virtual
// destructor when the last one is given back. Ref (pelk/ref.h) owns such a
// reference.
class PELK_BASE_API RefCounter {
 public:
  RefCounter() = default;
  RefCounter(const RefCounter&) = default;
  RefCounter& operator=(const RefCounter&) = default;
  virtual ~RefCounter();

  int32_t AddRefCount();
  // Drops one reference; with none left the object is deleted. Returns the
  // count that is left.
  int32_t Release();
  int32_t GetRefCount() const;

 private:
  RefCount m_refCount;
};

// The string table of the product family: texts of the error codes and
// messages, looked up by id. The table is a constant built into the base
// layer, so lookups need no initialisation and are thread-safe.
class PELK_BASE_API ResMgr {
 public:
  // Binds the table to the loading module; kept for hosts that call it at
  // start-up. Always succeeds.
  static bool Init(void* moduleHandle);

  // The text of `id`, or an empty string for an id the table lacks.
  static std::string GetString(int32_t id);

  // The text of `id` with its first "%s" replaced by `argument` and its
  // first "%ld" by `number`.
  static std::string Format(int32_t id, const std::string& argument,
                            int64_t number = 0);
};

// Life of a worker task. 4 is not used.
enum TaskState : int32_t {
  eTaskCreated = 0,
  eTaskStarted = 1,
  eTaskRunning = 2,
  eTaskEnded = 3,
  eTaskFailed = 5,
};

// A unit of work that runs RunAction() on a thread of its own.
//
// Each started task owns one std::thread, joined by Wait(), WaitAll() or at
// the latest by the destructor; tasks may start and wait for other tasks
// without any risk of deadlock, because no task ever waits for a free
// worker. When the system refuses a new thread, Start() runs the action on
// the caller's thread instead, so a task always runs.
//
// An exception leaving RunAction() is caught: the state becomes
// eTaskFailed and GetTaskError() gives its text.
//
// Thread rules: Start() is called once by the owner. Wait(), WaitAll(),
// GetTaskState() and GetTaskError() may be called from any thread.
// REQUIRES: the task has been waited for before a derived object is
// destroyed (the destructor of TaskBase runs after the derived parts are
// gone).
class PELK_BASE_API TaskBase {
 public:
  TaskBase();
  TaskBase(const TaskBase&) = delete;
  TaskBase& operator=(const TaskBase&) = delete;
  virtual ~TaskBase();

  virtual void RunAction() = 0;

  // Starts the action; a task that was already started is left alone.
  void Start();
  // Blocks until the action has ended; returns at once for a task that was
  // never started.
  void Wait();
  static void WaitAll(std::vector<TaskBase*>& tasks);

  TaskState GetTaskState() const;
  std::string GetTaskError() const;

 private:
  void Execute();

  std::atomic<TaskState> m_state;
  std::mutex m_threadMutex;  // guards m_thread; held while joining
  std::thread m_thread;
  mutable std::mutex m_errorMutex;  // guards m_error; never held while joining
  std::string m_error;
};

// Creates `path` with every missing parent; true when it exists afterwards.
PELK_BASE_API bool CreateFolder(const std::string& path);

// True when `path` names an existing folder.
PELK_BASE_API bool PelkFolderExists(const std::string& path);

}  // namespace Pelk

#endif  // PELK_BASE_H_
