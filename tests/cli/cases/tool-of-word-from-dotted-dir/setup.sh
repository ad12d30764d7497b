mkdir my.dir
