add_library(reelkeep_warnings INTERFACE)
target_compile_options(reelkeep_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  $<$<BOOL:${REELKEEP_WERROR}>:-Werror>)

if(REELKEEP_SANITIZE)
  target_compile_options(reelkeep_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(reelkeep_warnings INTERFACE -fsanitize=address,undefined)
endif()
