#pragma once
// What the process sets up before anything else runs.

namespace platform {

// A write past the process's file size limit ("ulimit -f") raises SIGXFSZ, whose
// default ends the program and loses the user's model: the write then fails with
// EFBIG instead, and the save reports it.
void ignoreFileSizeSignal();

}  // namespace platform
