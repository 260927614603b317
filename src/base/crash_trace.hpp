// A program that dies of a fatal signal says where: the faulting thread's stack goes to standard
// error, each frame with its function, file and line from the program's own debug information,
// before the signal takes its default course (a core file, the status the parent sees).
#pragma once

namespace crash_trace {

// Installs the handlers for the whole process; `program` opens the report's first line.
void install(const char* program);

}  // namespace crash_trace
