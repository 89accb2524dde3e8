#pragma once

/// One toggle run at a time per user: a held key repeats its binding and a double
/// click starts two runs, and neither may ask twice or start two recorders.
namespace run_guard {

/// Takes the user's run guard and holds it until the process ends. Returns false
/// when another run holds it (logged with that run's process id). A guard that
/// can't be used is logged and true is returned: recording never depends on it.
bool acquire();

}  // namespace run_guard
