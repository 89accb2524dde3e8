add_library(reelkeep_warnings INTERFACE)
target_compile_options(reelkeep_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -Wformat=2 -Wimplicit-fallthrough -Wnull-dereference
  $<$<BOOL:${REELKEEP_WERROR}>:-Werror>)
