# Joins the page's script modules (MODULES, in order) into the one script the
# page runs (OUTPUT): a closure whose body is the modules one after another,
# so that they share its scope as one file's functions would, and the page
# makes no global of its own but QsPage, which the last module returns.
#   cmake -DMODULES=a.js;b.js -DOUTPUT=web_page.js -P join_page.cmake
set(script "// The page's script, joined at build time from platform/web/web_page*.js.\n")
string(APPEND script "var QsPage = (function () {\n'use strict';\n")
foreach(module IN LISTS MODULES)
  file(READ "${module}" text)
  string(APPEND script "\n${text}")
endforeach()
string(APPEND script "})();\n")
file(WRITE "${OUTPUT}" "${script}")
