# AddressSanitizer and UndefinedBehaviorSanitizer for every target that links this,
# when REELKEEP_SANITIZE is on; nothing otherwise.
add_library(reelkeep_sanitizers INTERFACE)
if(REELKEEP_SANITIZE)
  target_compile_options(reelkeep_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(reelkeep_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
