VALLEY AQUIFER weekly run
  start (days)  length (days)  week
          14.0            7.0     3
