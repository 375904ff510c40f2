# fish completion for csvshare: its flags, the -o formats, files for -b and
# -f, directories for -d.
complete -c csvshare -f
complete -c csvshare -o b -r -F -d 'Baseline CSV file (must exist)'
complete -c csvshare -o d -x -a '(__fish_complete_directories (commandline -ct))' -d 'Directory containing CSV files'
complete -c csvshare -o f -r -F -d 'Output file path'
complete -c csvshare -o header -x -d 'CSV header to filter on'
complete -c csvshare -o o -x -a 'console html csv' -d 'Output format'
complete -c csvshare -o h -d 'Show the usage text'
