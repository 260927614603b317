# Sync state, fetch, pull and push (component sync); staging, discarding and committing of
# whole files and single lines, and the ignore file (component staging).
velmor_component(sync
  SOURCES
    src/git/history.cpp
    src/git/sync.cpp
  DEPS velmor_base velmor_reads velmor_commands nlohmann_json::nlohmann_json)

velmor_component(staging
  SOURCES
    src/git/patch.cpp
    src/git/staging.cpp
    src/git/commit.cpp
  DEPS velmor_base velmor_reads velmor_differ velmor_commands nlohmann_json::nlohmann_json)

velmor_test(sync LABEL sync SOURCES tests/git/sync_test.cpp DEPS velmor_sync)
velmor_test(push LABEL push SOURCES tests/git/push_test.cpp DEPS velmor_sync)
velmor_test(patch LABEL patch SOURCES tests/git/patch_test.cpp DEPS velmor_staging)
velmor_test(staging LABEL staging SOURCES tests/git/staging_test.cpp DEPS velmor_staging)
velmor_test(commit LABEL commit SOURCES tests/git/commit_test.cpp DEPS velmor_staging)
