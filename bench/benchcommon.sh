# The start the benchmark scripts share; sourced, not run.
# benchstart [build folder, default build/release]: sets BUILD (absolute)
# and WORK (a scratch folder removed on exit) and changes into WORK.
benchstart() {
    BUILD=$(cd "${1:-build/release}" && pwd)
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    cd "$WORK"
}

# musicwav FILE: five minutes of music-like 44.1 kHz stereo, tones and noise
# with plucked and square voices on top.
musicwav() {
    sox -n -r 44100 -c 2 -b 16 musicwav-a.wav synth 300 sine 220 sine 330 pinknoise remix 1,3 2,3 vol 0.5
    sox -n -r 44100 -c 2 -b 16 musicwav-b.wav synth 300 pluck 110 square 441 vol 0.3
    sox -m musicwav-a.wav musicwav-b.wav "$1"
    rm musicwav-a.wav musicwav-b.wav
}

# benchlengths [minutes...]: LENGTHS, the lengths in minutes a memory
# benchmark measures (default 1, 5, 30 and 60).
benchlengths() {
    LENGTHS=("$@")
    [ ${#LENGTHS[@]} -gt 0 ] || LENGTHS=(1 5 30 60)
}

# peakmib command...: the command's peak resident set (/usr/bin/time -v)
# in MiB; its output is thrown away.
peakmib() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}'
}
