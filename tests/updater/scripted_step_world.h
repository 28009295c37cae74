#pragma once
// Everything a step or a session runs on in the scripted tests: a scripted link with one unit on
// port 3, a virtual clock, the sample control values, the status record, the message boxes and log
// lines the steps produce, and a package directory of its own.
#include "platform/clock.h"
#include "tests/updater/fake_link.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_context.h"
#include "updater/update_status.h"

namespace qzn::test {

struct ScriptedStepWorld {
    ScriptedStepWorld() {
        link.flagged = {3};
        link.opening = {3};
    }

    FakeLink link;
    VirtualClock clock;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    PackageDir package;
    LogLines log;
    UpdateContext ctx{link, clock, control, status, prompt, package.contents()};
};

}  // namespace qzn::test
