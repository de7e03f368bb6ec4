#include "generator_steps.hpp"

#include "generator_run.hpp"

namespace builtin_tree::testing {

run_result steps::walk() const {
  std::vector<std::string> argv{generator, "--plan",    plan(), "--shards", std::to_string(shards),
                                "--base",  s.path("in")};
  if (depfiles) argv.insert(argv.end(), {"--depfile", plan() + ".d"});
  argv.insert(argv.end(), walk_options.begin(), walk_options.end());
  argv.emplace_back("--");
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  return run(argv);
}

run_result steps::shard(int i) const {
  const std::string list = plan() + "." + std::to_string(i) + "/list";
  if (!depfiles) return run({generator, "--shard", list});
  return run({generator, "--shard", list, "--depfile", list + ".d"});
}

run_result steps::look() const {
  return run({generator, "--look", plan(), "--shards", std::to_string(shards)});
}

run_result steps::all() const {
  run_result r = walk();
  for (int i = 0; i < shards && r.exit_status == 0; ++i) r = shard(i);
  if (r.exit_status != 0) return r;
  return run(
      {generator, "--from-plan", plan(), "--variable", "t", "--output", s.path("out/steps.o")});
}

std::map<std::string, std::string> steps::lists() const {
  std::map<std::string, std::string> out{{"p", read_file(plan())}};
  for (int i = 0; i < shards; ++i) {
    std::string list = ".";
    list.append(std::to_string(i)).append("/list");
    out.emplace("p" + list, read_file(plan() + list));
  }
  return out;
}

}  // namespace builtin_tree::testing
