#pragma once
// The code-patch hook for platforms without a method hot-patch runtime (every headless run):
// the patch the update controller hands over is read back and reported in the log as
// "code patch handed over: PATH (N bytes, CRC-32 HHHHHHHH)", or "code patch handed over:
// PATH cannot be read", so a run shows which file arrived, whole, at the hook. Nothing is
// redirected. Installed into the current runtime; main thread only.

namespace hearth {

void InstallCodePatchReport();

}  // namespace hearth
