/*
 * Opens each library once under a lock, keeps its handle by name, and looks the function up on
 * each call; LATE_FUNCTION holds on to the result.
 */
#include "base/late_library.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace late_library {

void* function(const char* soname, const char* name) {
  // Never closed: the functions handed out stay valid for the process's life.
  static std::mutex mutex;
  static auto* opened = new std::map<std::string, void*>;
  void* handle = nullptr;
  {
    std::lock_guard lock(mutex);
    void*& slot = (*opened)[soname];
    // A failed open leaves the slot null, so a later call tries again instead of finding a dead
    // entry.
    if (slot == nullptr) slot = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (slot == nullptr) {
      const char* why = ::dlerror();
      throw MissingLibrary(std::string("the system library ") + soname + " could not be loaded" +
                           (why ? std::string(": ") + why : std::string()));
    }
    handle = slot;
  }
  void* found = ::dlsym(handle, name);
  if (found == nullptr) {
    throw MissingLibrary(std::string("the system library ") + soname + " has no function " + name);
  }
  return found;
}

}  // namespace late_library
