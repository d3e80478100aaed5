# The saved-pages loader's fuzz target: the page store compiled here with Qt (Core and Gui, not
# instrumented) and its seed, a file saved by the program, in seeds/pages_fuzzer. A loaded
# store never lays pages out again, so the layout it would call is a stub. Of the engine it takes
# only the system's reasons for error numbers (error.cpp; the static library gives no more).
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
fuzz_target(pages_fuzzer pages_fuzzer.cpp pages_layout_stub.cpp ${DIR_ROOT}/reports/pagestore.cpp
            ${DIR_ROOT}/reports/pagestore.h LINK Qt6::Core Qt6::Gui dir::engine)
set_target_properties(pages_fuzzer PROPERTIES AUTOMOC ON)
target_include_directories(pages_fuzzer PRIVATE ${DIR_ROOT})
