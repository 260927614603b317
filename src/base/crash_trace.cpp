#include "base/crash_trace.hpp"

#include <backtrace.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace crash_trace {
namespace {

// Set once before any handler can run; the handler writes with write(2) alone, and libbacktrace
// reads the debug information with mmap, not malloc, so a heap the fault broke is not touched.
backtrace_state* state = nullptr;
const char* name = "program";

void put(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void put_number(std::uintptr_t value, unsigned base) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  *--at = '\0';
  do {
    *--at = "0123456789abcdef"[value % base];
    value /= base;
  } while (value > 0 && at > digits + 2);
  if (base == 16) {
    *--at = 'x';
    *--at = '0';
  }
  put(at);
}

int frame(void*, std::uintptr_t pc, const char* file, int line, const char* function) {
  put("  ");
  put_number(pc, 16);
  put(" ");
  put(function ? function : "?");
  if (file) {
    put(" ");
    put(file);
    put(":");
    put_number(static_cast<std::uintptr_t>(line), 10);
  }
  put("\n");
  return 0;
}

void failed(void*, const char* message, int) {
  put("  (no more of the stack: ");
  put(message);
  put(")\n");
}

void on_fatal(int signal, siginfo_t* info, void*) {
  put(name);
  put(": fatal signal ");
  put_number(static_cast<std::uintptr_t>(signal), 10);
  put(" (");
  put(sigdescr_np(signal) ? sigdescr_np(signal) : "?");
  put(") at address ");
  put_number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
  put(", in thread ");
  put_number(static_cast<std::uintptr_t>(::gettid()), 10);
  put("\n");
  if (state) backtrace_full(state, 0, frame, failed, nullptr);
  // The handler was reset as it ran: the signal, blocked until the handler returns, then ends
  // the process as it would have.
  ::raise(signal);
}

}  // namespace

void install(const char* program) {
  name = program;
  state = backtrace_create_state(nullptr, /*threaded=*/1, failed, nullptr);
  struct sigaction action {};
  action.sa_sigaction = on_fatal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace crash_trace
