# Both line rules in awk, as a user might write them: drop words holding I or
# J and turn the first arc command into G1, then comment out moves shorter than
# `min` (set with -v min=0.1) measured from the last kept point. Approximate:
# awk splits at runs of blanks and tabs and computes in double precision.
BEGIN { kept_x = 0; kept_y = 0 }
{
  x = 1000; y = 1000
  n = split($0, word, " ")
  if (index($0, "1 X")) { x = substr(word[2], 2) + 0; y = substr(word[3], 2) + 0 }
  out = ""
  for (i = 1; i <= n; i++) if (word[i] !~ /[IJ]/) out = out (out == "" ? "" : " ") word[i]
  sub(/G0[23] /, "G01 ", out)
  sub(/G[23] /, "G1 ", out)
  d = sqrt((x - kept_x) ^ 2 + (y - kept_y) ^ 2)
  if (d < min && d > 0.00001) out = "(" out ")"; else { kept_x = x; kept_y = y }
  printf "%s\r\n", out
}
