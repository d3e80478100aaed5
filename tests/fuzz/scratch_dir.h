// A fuzz target's own scratch folder: in memory where /dev/shm exists, named after the process so
// that targets run side by side never share one, and removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzing {

// Makes the folder PREFIX-PID and returns it; call once, from LLVMFuzzerInitialize.
inline std::filesystem::path makeScratchDir(const std::string &prefix)
{
    namespace fs = std::filesystem;
    static fs::path dir;
    const char *shm = "/dev/shm";
    dir = fs::path(fs::exists(shm) ? shm : fs::temp_directory_path().c_str()) /
          (prefix + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
    return dir;
}

} // namespace fuzzing
