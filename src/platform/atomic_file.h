#ifndef SOLVANEXUS_PLATFORM_ATOMIC_FILE_H_
#define SOLVANEXUS_PLATFORM_ATOMIC_FILE_H_

#include <filesystem>
#include <string_view>

namespace solvanexus {

// Replaces `target` with `bytes` so that readers see either the old or the
// new content, never a mix: creates the sibling `target` + ".tmp" afresh
// (mode 0600; a stale one is removed first, never written through), flushes
// it, renames it over `target` and flushes the folder. The folder
// must exist. Throws std::runtime_error on failure; the ".tmp" sibling is
// then removed and `target` untouched (unless only the folder flush failed).
void ReplaceFileAtomically(const std::filesystem::path& target,
                           std::string_view bytes);

// Flushes the entries of `folder` (a rename or link made in it) to disk.
// Throws std::runtime_error "Cannot flush folder".
void SyncFolder(const std::filesystem::path& folder);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_ATOMIC_FILE_H_
