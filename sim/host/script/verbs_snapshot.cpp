// Script verb of the time machine: snapshot FILE writes the whole board at
// the line's time; the run goes on as if nothing happened.
#include "host/script/verbs.h"
#include "machine/snapshot.h"

namespace sim::host {

void add_snapshot_verbs(std::map<std::string, Verb>& v) {
  v["snapshot"] = {1, 1, [](const Args& a) -> ScriptStep {
                     if (a[0].empty()) throw ScriptError("snapshot: a file name");
                     return [file = a[0]](ScriptContext& c) {
                       try {
                         save_snapshot(c.machine(), file, c.due);
                       } catch (const SnapshotError& e) {
                         c.fail(c.where + ": " + e.what());
                       }
                     };
                   }};
}

}  // namespace sim::host
