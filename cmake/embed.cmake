# pexora_embed_frontend(<target> <folder>): a library holding the folder's files as the
# embedded table. (Placeholder until the generator lands.)
function(pexora_embed_frontend target folder)
  add_library(${target} INTERFACE)
endfunction()
