// A repository whose "origin" is a local bare repository with main pushed, for the branch
// and listing tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"

struct WithOrigin : ::testing::Test {
  fixture::Repo repo;
  fixture::Repo origin{true};
  void SetUp() override {
    repo.commit_file("a.txt", "1\n");
    repo.git("remote add origin " + fixture::quote(origin.root().string()));
    repo.git("push -q -u origin main");
  }
  // The arguments of a command for this repository.
  nlohmann::ordered_json args(nlohmann::ordered_json extra) const {
    extra["root"] = repo.root().string();
    return extra;
  }
};
