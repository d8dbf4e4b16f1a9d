// Two games against one real droplane-server (filled in below).
