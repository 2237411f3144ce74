function A = read_mtx(file)
% READ_MTX: symmetric Matrix Market file (coordinate, real or pattern, lower
% triangle stored) as a sparse matrix with both triangles.  Shared by the
% Octave tests.
  fid = fopen(file, 'r');
  header = fgetl(fid);
  line = fgetl(fid);
  while ischar(line) && ~isempty(line) && line(1) == '%'
    line = fgetl(fid);
  end
  sz = sscanf(line, '%d');
  pattern = ~isempty(strfind(lower(header), 'pattern'));
  if pattern
    v = fscanf(fid, '%d %d', [2, sz(3)]);
    v(3, :) = 1;
  else
    v = fscanf(fid, '%d %d %g', [3, sz(3)]);
  end
  fclose(fid);
  L = sparse(v(1, :), v(2, :), v(3, :), sz(1), sz(2));
  A = L + tril(L, -1)';
end
