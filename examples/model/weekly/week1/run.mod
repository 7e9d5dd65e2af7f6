VALLEY AQUIFER weekly run
  start (days)  length (days)  week
           0.0            7.0     1
