// A hundred runs of doors that misbehave, through RunDoor and the real shell: every
// run gives the line and the databases back, and no descriptor or child is left.
#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "door_fixture.h"
#include "doors/run_door.h"
#include "platform/comm.h"

namespace qo::doors {
namespace {

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST(DoorRuns, MisbehavingDoorsLeaveNothingBehindOverAHundredRuns) {
  DoorWorld w;
  platform::InstallProcess(nullptr);  // the real process service
  w.h.settings().door_sys = 1;
  w.h.settings().start_dir = w.h.dir().path();
  w.h.dir().Write("noinput.sh", "exec 0<&-\necho no input\n");
  w.h.dir().Write("nooutput.sh", "exec >&- 2>&- 0<&-\nexit 4\n");
  w.h.dir().Write("flood.sh", "head -c 20000 /dev/zero | tr '\\000' x\n");
  // A door whose script calls a program that is not there (a missing door itself
  // never starts: run_door_test).
  w.h.dir().Write("broken.sh", "NO_SUCH_PROGRAM_QO\n");
  const char* doors[] = {"BROKEN", "exit 3", "NOINPUT", "NOOUTPUT", "FLOOD"};
  const int before = OpenDescriptors();
  for (int i = 0; i < 100; ++i) {
    const char* door = doors[i % 5];
    SCOPED_TRACE(std::string(door) + " run " + std::to_string(i));
    w.events.clear();
    RunDoor(door, true, true);
    ASSERT_EQ(w.events, (std::vector<std::string>{"minutes", "close", "open"}));
    ASSERT_TRUE(platform::PortOpen());
    ASSERT_TRUE(w.h.line().Carrier());
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const std::string sent = w.h.Received();
  EXPECT_NE(sent.find("not found"), std::string::npos);
  EXPECT_NE(sent.find("no input"), std::string::npos);
  EXPECT_NE(sent.find(std::string(20000, 'x')), std::string::npos);
}

}  // namespace
}  // namespace qo::doors
