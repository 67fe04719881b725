#pragma once
// The files of one run put in place as one set. A run that writes more than one file renames each
// temporary over its target at its end; killed or failing between two renames, it would leave new
// files beside old ones, which the next segment would continue from as if they were one run's.
//
// The journal. Before the first rename a journal NAME.journal is written beside every target of
// the set (each a complete copy, made under a temporary name, synced and renamed into place): it
// lists every temporary, its target and its size. It is removed after the last rename. A run (or
// a check) that binds a file with a journal beside it finds a set that was not all put in place:
// a run completes it (each temporary still there renamed over its target, once no run holds the
// targets' locks) and says so on standard error; a check refuses to read past it.
//
// The manifest. At the end of a segment the manifest RESTART.manifest, beside the restart record,
// gives the size and SHA-256 of every file of the segment by unit. A continued segment checks the
// restart record and the units 12 and 13 it continues against it before it reads them: a file of
// another run, or one changed since, stops it.
#include <string>
#include <vector>

namespace kv {

// One file of a set being put in place: its temporary, its target (both as absolute paths) and the
// temporary's size.
struct SetEntry {
  std::string temporary, target;
  long long size = 0;
};

// Writes the journal beside every target of `set`; on a failure the journals already written are
// removed and the run stops naming the journal. `label` opens the diagnostic ("unit 12 (NAME)").
void writeJournals(const std::vector<SetEntry>& set, const std::string& label);
// Removes the journals of `set` once every file is in place; a failure is a warning, since the
// next run finds the set complete.
void removeJournals(const std::vector<SetEntry>& set);
// The journal beside the file `name`, if there is one: the file belongs to a set of files that a
// run did not put all in place. Empty when there is none.
std::string journalBeside(const std::string& name);
// The journal of the set that the file `name` (as the command line gives it) belongs to, if there
// is one beside it: with `complete` the set is completed, else the run stops. Called for every
// file before the run reads any, since any one of the set's journals may be the one there.
void finishInterruptedSet(const std::string& name, bool complete);

// The manifest of a segment: each file's unit, size, SHA-256 and name as given.
struct ManifestEntry {
  int unit = 0;
  long long size = 0;
  std::string sha256, name;
};
// The manifest's name beside the restart record `restart` (a name as given).
std::string manifestName(const std::string& restart);
// The manifest's text.
std::string manifestText(const std::vector<ManifestEntry>& entries);
// Reads the manifest beside `restart`: false when there is none (a record of an earlier version,
// or one made by hand); a manifest that cannot be read stops the run.
bool readManifest(const std::string& restart, std::vector<ManifestEntry>& entries);
// Stops the run when the file of `unit`, `name`, is not the one the manifest gives.
void checkAgainstManifest(const std::vector<ManifestEntry>& entries, const std::string& manifest,
                          int unit, const std::string& name);

}  // namespace kv
