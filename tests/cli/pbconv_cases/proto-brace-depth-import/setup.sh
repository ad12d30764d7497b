# 30,000 nested messages in an imported file: refused before the parser
# recurses into them (issue 23).
printf 'syntax = "proto3";\nimport "deep.proto";\nmessage M {}\n' > main.proto
{
  printf 'syntax = "proto3";\n'
  for ((i = 0; i < 30000; i++)); do printf 'message D {'; done
  printf '\n'
} > deep.proto
