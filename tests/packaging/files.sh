# The files an installation holds, relative to its prefix, sorted; sourced by the tests.
# Usage: expected_files PACKAGE APP_ID
expected_files() {
    local package=$1 id=$2 size
    {
        echo "bin/$package"
        echo bin/dirquery
        echo bin/dircheck
        echo bin/make-sample-data
        echo "libexec/$package/Project1"
        echo "share/$package/Help/Help.hlp"
        echo "share/applications/$id.desktop"
        echo "share/metainfo/$id.metainfo.xml"
        for size in 16 22 24 32 48 64 128 256; do
            echo "share/icons/hicolor/${size}x${size}/apps/$id.png"
        done
        echo "share/icons/hicolor/scalable/apps/$id.svg"
        echo "share/man/man1/$package.1.gz"
        echo share/man/man1/dirquery.1.gz
        echo share/man/man1/dircheck.1.gz
        echo share/man/man1/make-sample-data.1.gz
        for command in "$package" dirquery dircheck make-sample-data; do
            echo "share/bash-completion/completions/$command"
        done
        echo "share/doc/$package/copyright"
        echo "share/doc/$package/changelog.gz"
    } | LC_ALL=C sort
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
