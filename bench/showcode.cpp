// Showing a code through the module's interface, against calling the script
// function directly through the embedding layer with the same code: what the
// module's bridge adds to the script's own work.
#include <cstdlib>
#include <filesystem>

#include "bench/ratio.h"
#include "host/host_session.h"
#include "interfaces/qav_tnved.h"
#include "notes/qav_pythonengine.h"
#include "platform/com/bstr.h"
#include "platform/python/var_pyth.h"

namespace {

HostSession* Session() {
  static HostSession* session = [] {
    auto* s = new HostSession;
    s->Server().SetEchoReports(false);
    s->LoadFolder(QAV_MODULE_DIR);
    s->StartModules();
    // The module's engine is the module's own; this program takes one of its
    // own, which finds the interpreter the module started and runs in it.
    ProvideEngine(true);
    return s;
  }();
  return session;
}

void BM_ShowcodeThroughModule(benchmark::State& state) {
  ComPtr<IQAVVorn> vorn = Session()->Modules().at(0).Query<IQAVVorn>();
  const BStr code(u"0101");
  for (auto _ : state)
    if (vorn->showcode(code.get()) != S_OK) state.SkipWithError("showcode failed");
}

void BM_ShowHtmlDirect(benchmark::State& state) {
  Session();
  for (auto _ : state) {
    PyVariant page = Import("vorntnved.vorn").GetAttr("show_html").Call(PyVariant::FromString("0101"));
    benchmark::DoNotOptimize(page.Object());
  }
}

BENCHMARK(BM_ShowHtmlDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcodeThroughModule)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "qav-bench-pages";
  setenv("VORN_OUTPUT_DIR", out.c_str(), 1);
  return qavbench::RunWithRatios(argc, argv, {{"BM_ShowcodeThroughModule", "BM_ShowHtmlDirect", 1.10}});
}
