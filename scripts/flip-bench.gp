# The plot of scripts/flip-bench.sh: time per byte against image size.
# gnuplot -e "data='...dat'; output='...png'" scripts/flip-bench.gp
set terminal pngcairo size 900,560 font ",11"
set output output
set title "In-place NV12 mirror and flip (one core, medians)"
set xlabel "image size (bytes)"
set ylabel "time per byte (ns)"
set logscale xy
set format x "10^{%L}"
set grid
set key outside right
plot data using 2:5 with linespoints lw 2 title "mirror", \
     data using 2:6 with linespoints lw 2 title "flip", \
     data using 2:3 with linespoints title "memcpy", \
     data using 2:4 with linespoints title "in-place pass", \
     data using 2:7 with linespoints dt 2 title "libyuv NV12Mirror", \
     data using 2:8 with linespoints dt 2 title "libyuv flip", \
     data using 2:9 with linespoints dt 3 title "mirror, SSE2 level"
