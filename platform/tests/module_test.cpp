// Loading shared libraries: by name, the ".dll" to ".so" fall-back, symbol look-up and failures.
#include "platform/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "testing/scratch_directory.h"

namespace {

// The file of the C mathematics library this program uses.
std::string MathLibraryPath() {
  Dl_info info{};
  // The declared type picks the double overload of std::cos, so that there is one address to look
  // up.
  double (*cosine)(double) = std::cos;
  // An empty path stands for failure, and the caller asserts on it before making links.
  if (!::dladdr(reinterpret_cast<void*>(cosine), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

TEST(SharedLibrary, LoadsLooksUpAndFrees) {
  qv::SharedLibrary library;
  ASSERT_TRUE(library.Load("libm.so.6")) << library.LastError();
  auto cosine = library.FunctionNamed<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.Symbol("NoSuchSymbol"), nullptr);

  // The move hands the loaded library over: the source then counts as unloaded, and freeing the
  // target ends its use there too.
  qv::SharedLibrary moved(std::move(library));
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_TRUE(moved.IsLoaded());
  moved.Free();
  EXPECT_FALSE(moved.IsLoaded());
  EXPECT_EQ(moved.Symbol("cos"), nullptr);
}

TEST(SharedLibrary, DllNamesFallBackToSo) {
  std::string math = MathLibraryPath();
  ASSERT_FALSE(math.empty());
  qv::testing::ScratchDirectory scratch;
  // Both links lead to the same real library, so a load succeeds or fails by the name alone.
  std::filesystem::create_symlink(math, scratch.File("numbers.so"));
  std::filesystem::create_symlink(math, scratch.File("plugin.SLL"));

  // A request for numbers.dll finds numbers.so, whatever the case of the extension. plugin.dll
  // fails because no plugin.so exists, and plain numbers fails because a missing extension is not
  // filled in.
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {
      {"numbers.dll", true},
      {"numbers.DLL", true},
      {"numbers.so", true},
      {"plugin.SLL", true},  // other extensions are kept
      {"plugin.dll", false},
      {"numbers", false},
      {"missing.dll", false},
  };
  // Load takes the name as it stands; only LoadDllOrSo tries the second one.
  qv::SharedLibrary exact;
  EXPECT_FALSE(exact.Load(scratch.File("numbers.dll")));
  for (const Case& c : cases) {
    qv::SharedLibrary library;
    EXPECT_EQ(library.LoadDllOrSo(scratch.File(c.name)), c.loads) << c.name;
    // The error text is empty exactly when the load succeeded.
    EXPECT_EQ(library.LastError().empty(), c.loads) << c.name;
  }
}

TEST(SharedLibrary, FileThatIsNoLibraryFailsWithAReason) {
  qv::testing::ScratchDirectory scratch;
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // Load opens it.
  std::ofstream(scratch.File("broken.so")) << "not a library";
  qv::SharedLibrary library;
  EXPECT_FALSE(library.Load(scratch.File("broken.so")));
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_NE(library.LastError().find("broken.so"), std::string::npos) << library.LastError();
}

}  // namespace
