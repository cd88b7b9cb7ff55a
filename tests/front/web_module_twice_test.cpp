// One web module answering requests one after another in the same process: each
// request's program text begins with a retractall(run/1) directive, so the run/1 rule
// of a request is the only one, whatever the image or an earlier request left.
#include "front/module_fixture.h"

namespace {

using vek::front::TWebModule1;

using vek::testing::MustBeSignalled;
using WebModuleTwice = vek::testing::ModuleTest;

TEST_F(WebModuleTwice, EachRequestRunsItsOwnEntry) {
    // The image brings a run/1 clause of its own; a run/1 left in front of the request's
    // rule would answer first.
    writeImage("entries.VekRun",
               "run(X) :- print(stale).\n"
               "getFromQuolvin(E, [E, done]).\n"
               "listOutput([E, D], 0) :- print(E, ' ', D).\n");
    MustBeSignalled waiter;
    TWebModule1 module(waiter, dir_.string());
    EXPECT_EQ(requestBody(module, "capFile=entries.VekRun&entryID=first"), "first done\r\n");
    EXPECT_EQ(requestBody(module, "capFile=entries.VekRun&entryID=second"), "second done\r\n");
    EXPECT_EQ(requestBody(module, "capFile=entries.VekRun&entryID=first"), "first done\r\n");
    EXPECT_TRUE(module.WebBrokerPcom1.LastError.empty()) << module.WebBrokerPcom1.LastError;
}

TEST_F(WebModuleTwice, ClausesAssertedByOneRequestDoNotReachTheNext) {
    // listOutput counts its calls in a fact of its own; each request starts from the
    // image again, so both count 1.
    writeImage("counter.VekRun",
               "calls(0).\n"
               "getFromQuolvin(E, [E]).\n"
               "listOutput([E], 0) :- retract(calls(0)), assertz(calls(1)), calls(N), print(E, ' ', N).\n");
    MustBeSignalled waiter;
    TWebModule1 module(waiter, dir_.string());
    EXPECT_EQ(requestBody(module, "capFile=counter.VekRun&entryID=one"), "one 1\r\n");
    EXPECT_EQ(requestBody(module, "capFile=counter.VekRun&entryID=two"), "two 1\r\n");
}

}  // namespace
