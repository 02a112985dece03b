#pragma once
// Small files named by a setting or the environment (a catalogue, a configuration, a
// dictionary): whoever set the path may point it at a FIFO nobody writes, a device or a
// file of many gigabytes. These open nothing that can block, take regular files only and
// read no more than the caller's limit.

#include <cstddef>
#include <string>

namespace files {

// Reads the regular file `path` (a symbolic link to one is fine) into `contents`, at most
// `maxBytes` of it. Empty on success, else "<path>: <reason>" and `contents` empty.
std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents);

// The size check both make, for bytes read otherwise: empty when `size` is at most `maxBytes`,
// else "<name>: is larger than <maxBytes> bytes".
std::string CheckSize(const std::string& name, std::size_t size, std::size_t maxBytes);

// The same checks without reading: empty when `path` is a regular file of at most `maxBytes`
// that this process can open for reading, else "<path>: <reason>".
std::string CheckSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace files
