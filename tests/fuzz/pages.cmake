# The saved-pages loader's fuzz target: the page store, its codec and its errors compiled here
# with Qt (Core and Gui, not instrumented) and the engine (the system's reasons in Russian), and
# its seed, a file saved by the program, in seeds/pages_fuzzer. A loaded store never lays pages
# out again, so the layout it would call is a stub.
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
fuzz_target(pages_fuzzer pages_fuzzer.cpp pages_layout_stub.cpp ${DIR_ROOT}/reports/pagestore.cpp
            ${DIR_ROOT}/reports/pagestore.h ${DIR_ROOT}/reports/pagecodec.cpp
            ${DIR_ROOT}/reports/pagecodec.h ${DIR_ROOT}/reports/pageerror.cpp
            ${DIR_ROOT}/reports/pageerror.h LINK dir::engine Qt6::Core Qt6::Gui)
set_target_properties(pages_fuzzer PROPERTIES AUTOMOC ON)
target_include_directories(pages_fuzzer PRIVATE ${DIR_ROOT})
