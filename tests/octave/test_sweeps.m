function test_sweeps()
% TEST_SWEEPS  lsweep and ltsweep in Octave: dense and sparse right-hand
% sides against Octave's triangular solves, ignored diagonal, empty
% right-hand sides, and the error messages.
  k = 9;
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  A = kron(speye(k), T) + kron(T, speye(k));
  n = size(A, 1);
  R = structplan(A, permfill(A));
  R.tmpsiz = ldltmpsiz(R);
  [R.L, d] = numfactor(R, A);
  p = R.perm(:);
  Lu = tril(R.L, -1) + speye(n);           % the unit factor the sweeps apply
  B = reshape(sin(1:3*n), n, 3);

  % Dense: lsweep solves L z = b(perm); ltsweep solves L' w = b, x(perm) = w.
  z = lsweep(R, B);
  assert(size(z), [n 3]);
  assert(z, Lu \ B(p, :), 1e-13);
  x = ltsweep(R, B);
  w = Lu' \ B;
  xr = zeros(n, 3);
  xr(p, :) = w;
  assert(x, xr, 1e-13);

  % The stored diagonal is not read.
  R2 = R;
  R2.L = R.L + 3 * speye(n);
  assert(isequal(lsweep(R2, B), z));
  assert(isequal(ltsweep(R2, B), x));

  % Empty right-hand sides.
  assert(size(lsweep(R, zeros(n, 0))), [n 0]);
  assert(size(ltsweep(R, zeros(n, 0))), [n 0]);
  assert(size(lsweep(R, sparse(n, 0), sparse(n, 0))), [n 0]);

  % Sparse forward: y = structural reach of the permuted nonzeros of b.
  inv = zeros(n, 1);
  inv(p) = 1:n;
  S = spones(Lu);
  bs = sparse([3; 40; 41], [1; 2; 2], [1; 2; -1], n, 3);
  Y = sparse(n, 3);
  for c = 1:3
    mark = false(n, 1);
    mark(inv(find(bs(:, c)))) = true;
    for j = 1:n
      if mark(j)
        mark(find(S(:, j))) = true;
      end
    end
    Y(:, c) = double(mark);
  end
  zs = lsweep(R, bs, Y);
  assert(issparse(zs));
  [iy, jy] = find(Y);
  [iz, jz] = find(spones(zs) + spones(Y));   % pattern no larger than y's
  assert(numel(iz), nnz(Y));
  zd = Lu \ full(bs(p, :));
  assert(full(zs(Y ~= 0)), zd(Y ~= 0), 1e-13);
  assert(norm(zd(Y == 0)), 0);
  assert(nnz(zs(:, 3)), 0);

  % Sparse backward: y = the columns whose solution the nonzeros reach.
  bt = sparse([n; n - 5], [1; 2], [1; 1], n, 2);
  Yt = sparse(n, 2);
  for c = 1:2
    mark = false(n, 1);
    mark(find(bt(:, c))) = true;
    for j = n:-1:1
      if any(mark(find(S(j+1:n, j)) + j))
        mark(j) = true;
      end
    end
    Yt(:, c) = double(mark);
  end
  ws = ltsweep(R, bt, Yt);
  wd = Lu' \ full(bt);
  assert(full(ws(Yt ~= 0)), wd(Yt ~= 0), 1e-13);
  assert(norm(wd(Yt == 0)), 0);
  % Each column alone gives the same values.
  assert(isequal(ltsweep(R, bt(:, 2), Yt(:, 2)), ws(:, 2)));

  % Messages, in the order of the checks.
  for mod = {'lsweep', 'ltsweep'}
    f = str2func(mod{1});
    m = mod{1};
    expect_error(@() f(R), [m ' requires more input arguments.']);
    expect_error(@() two_outputs(f, R, B), [m ' generates only 1 output argument.']);
    expect_error(@() f(1, B), 'Parameter `L'' should be a structure.');
    expect_error(@() f(rmfield(R, 'perm'), B), 'Missing field L.perm.');
    expect_error(@() f(rmfield(R, 'L'), B), 'Missing field L.L.');
    expect_error(@() f(setfield(R, 'L', R.L(1:end-1, :)), B), 'Size L.L mismatch.');
    expect_error(@() f(setfield(R, 'L', full(R.L)), B), 'L.L should be sparse.');
    expect_error(@() f(rmfield(R, 'xsuper'), B), 'Missing field L.xsuper.');
    expect_error(@() f(setfield(R, 'xsuper', ones(n + 2, 1)), B), 'Size L.xsuper mismatch.');
    expect_error(@() f(R, B(1:end-1, :)), 'Size mismatch b.');
    expect_error(@() f(R, bs), [m ' requires more inputs in case of sparse b.']);
    expect_error(@() f(R, bs, Y(:, 1:2)), 'Size mismatch y.');
    expect_error(@() f(R, bs, full(Y)), 'y should be sparse.');
    % Refused before any solve.
    bad = R;  bad.perm(2) = bad.perm(1);
    expect_error(@() f(bad, B), 'L.perm should be a permutation of 1..n.');
    bad = R;  bad.perm = int32(R.perm);
    expect_error(@() f(bad, B), 'L.perm should be a full double vector.');
    bad = R;  bad.xsuper(end) = n;
    expect_error(@() f(bad, B), 'L.xsuper should start at 1, increase strictly and end at n+1.');
    bad = R;  bad.L = R.L + sparse(1, n, 1, n, n);
    expect_error(@() f(bad, B), 'L.L must list each column''s diagonal first and its rows in ascending order.');
    bad = R;  bad.xsuper = [1; n + 1];
    expect_error(@() f(bad, B), 'L.L does not match the supernodes of L.xsuper.');
    expect_error(@() f(R, int8(B)), 'b should be a double matrix.');
  end
  % Supernode runs in y: the forward sweep needs the later columns of a
  % listed supernode column, the backward sweep the earlier ones.
  xs = R.xsuper(:);
  s = find(diff(xs) >= 2, 1);
  j = xs(s);
  col = @(rows) sparse(rows, 1, 1, n, 1);
  expect_error(@() lsweep(R, col(p(j)), col(j)), ...
               'y should list, after any column of a supernode, all later columns of that supernode.');
  expect_error(@() ltsweep(R, col(j + 1), col(j + 1)), ...
               'y should list, before any column of a supernode, all earlier columns of that supernode.');
  expect_error(@() ltsweep(R, col([j; n]), col(j)), ...
               'y should list the row of every nonzero of b.');
  % The forward sweep ignores nonzeros of b outside y.
  zz = lsweep(R, col([p(n); p(1)]), col(n));
  assert(full(zz(n)), 1);
end

function two_outputs(f, R, B)
  [a, b] = f(R, B); %#ok<ASGLU>
end
