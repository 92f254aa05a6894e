Anna Maria de la Cruz,875,31
Bob Brown,700,28
kim lee,12k pts,30
