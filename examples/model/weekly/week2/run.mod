VALLEY AQUIFER weekly run
  start (days)  length (days)  week
           7.0            7.0     2
