function test_ldlsubst()
% TEST_LDLSUBST: the indefinite solve, alone on stored 2x2 factors and at
% the end of the chain ldlanalyse -> ldlnumeric -> ldlsubst, against
% Octave's backslash.

  % --- The three 2x2 factor examples, every word and real given.
  d1 = 2e-8;  d2 = 1e-8;  dt = d1 * d2 - 1;
  ex = {
    [0.5; -0.25; 0],             [4 3 1 -2 2 0 -2 -1],     [1 2; 2 0]
    [0.5; 0; 0],                 [4 3 1 -2 -2 0 0 -2 -1],  [0 2; 2 0]
    [d2/dt; 0; d1/dt; -1/dt],    [4 4 1 2 2 -2 -1],        [1e-8 1; 1 2e-8]
  };
  b = [0.75; -1.25];
  for k = 1:rows(ex)
    [fa, fiw, A] = ex{k, :};
    want = A \ b;
    for t = [0 4 1000]
      x = ldlsubst(fa, fiw, b, [6 6 1 0 5 5 t]);
      assert(size(x), [2 1]);
      assert(norm(x - want, inf) <= 1e-14 * norm(want, inf));
    end
    % row b, sparse b, sparse row b; ICNTL as a row and as a column
    assert(ldlsubst(fa, fiw, b') == ldlsubst(fa, fiw, b));
    assert(ldlsubst(fa, fiw, sparse(b)) == ldlsubst(fa, fiw, b));
    assert(ldlsubst(fa, fiw, sparse(b')) == ldlsubst(fa, fiw, b));
    assert(ldlsubst(fa, fiw, b, (1:7)') == ldlsubst(fa, fiw, b, 1:7));
    % a sparse b with no entries gives x = 0
    assert(ldlsubst(fa, fiw, sparse(2, 1)) == zeros(2, 1));
  end
  % nothing eliminated: x = b
  assert(ldlsubst([], [1 0 0], [3; 4; 5]) == [3; 4; 5]);

  % --- Messages, in the order the arguments are checked (expect_error
  % calls with no output requested, so solve1 asks for one).
  [fa, fiw] = ex{1, 1:2};
  expect_error(@() ldlsubst(fa, fiw), 'ldlsubst requires at least 3 input arguments');
  expect_error(@() ldlsubst(fa, fiw, b), 'ldlsubst requires 1 output arguments');
  expect_error(@() two_outputs(fa, fiw, b), 'ldlsubst requires 1 output arguments');
  expect_error(@() solve1(fa, fiw, b, 1:6), 'ldlsubst: ICNTL requires 7 parameters');
  expect_error(@() solve1(fa, fiw, b, 1:8), 'ldlsubst: ICNTL requires 7 parameters');
  expect_error(@() solve1(fa, fiw, b, int8(1:7)), 'ldlsubst: ICNTL must be a dense real double array');
  expect_error(@() solve1(sparse(fa), fiw, b), 'ldlsubst: a must be a dense real double array');
  expect_error(@() solve1(fa, int32(fiw), b), 'ldlsubst: iw must be a dense real double array');
  expect_error(@() solve1(fa, fiw, [1i; 2]), 'ldlsubst: b must be a real double array');
  expect_error(@() solve1(fa, fiw, 1), 'ldlsubst: a block of iw has more variables than b has entries');
  expect_error(@() solve1(fa, [4 3 1 -2 2 0 -3 -1], [1; 2]), 'ldlsubst: iw holds a variable index outside 1..n, n the length of b');
  expect_error(@() solve1(fa(1:2), fiw, b), 'ldlsubst: iw(1..3) are not a valid factor header for a');
  expect_error(@() solve1(fa, fiw(1:7), b), 'ldlsubst: a block record runs past the end of iw');
  expect_error(@() solve1(fa, [fiw(1:6) 2 -1], b), 'ldlsubst: iw holds pivot signs that do not form 2x2 pivots');

  % --- The whole indefinite chain.
  if exist('ldlanalyse') ~= 3 || exist('ldlnumeric') ~= 3
    printf('test_ldlsubst: ldlanalyse or ldlnumeric not built yet, chain cases not run\n');
    return;
  end
  rand('seed', 7);  randn('seed', 7);
  cases = {};
  for n = [1 2 10 60 200]
    cases(end+1, :) = {sprintf('random indefinite %d', n), random_indefinite(n, 0.08), []};
  end
  cases(end+1, :) = {'KKT 40+15', kkt(40, 15), []};
  cases(end+1, :) = {'KKT 150+60', kkt(150, 60), []};
  cases(end+1, :) = {'tiny diagonal, delayed pivots', tiny_diagonal(80), [0.5 0]};
  cases(end+1, :) = {'KKT, threshold 0.5', kkt(60, 25), [0.5 0]};
  cases(end+1, :) = {'2-D Laplacian', laplacian2d(20), []};
  cases(end+1, :) = {'negated 2-D Laplacian', -laplacian2d(10), []};
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  shared = fullfile(fileparts(root), 'shared', 'matrices');
  for f = {'bfw398b', 'tuma2'}
    file = fullfile(shared, [f{1} '.mtx']);
    if exist(file, 'file')
      cases(end+1, :) = {f{1}, read_mtx(file), []};
    end
  end
  for k = 1:rows(cases)
    [name, A, cntl] = cases{k, :};
    n = rows(A);
    xt = ((1:n)' / n) .^ 2 - 0.3;
    b = A * xt;
    [fa, fiw, status] = factorize(A, cntl);
    assert(status == 0, '%s: ldlnumeric status %d', name, status);
    want = A \ b;
    xs = {};
    for t = [0 4 1e9]
      x = ldlsubst(fa, fiw, b, [6 6 1 0 5 5 t]);
      r = norm(A * x - b, inf) / (norm(A, inf) * norm(x, inf) + norm(b, inf));
      assert(r < 1e-13, '%s, ICNTL(7) = %g: scaled residual %g', name, t, r);
      assert(norm(x - want, inf) <= 1e-6 * norm(want, inf), '%s: far from A\\b', name);
      xs{end+1} = x;
    end
    % loop and BLAS paths agree up to rounding
    assert(norm(xs{1} - xs{3}, inf) <= 1e-10 * norm(xs{3}, inf), '%s: paths differ', name);
    % sparse b, and a sparse b with no entries
    assert(norm(ldlsubst(fa, fiw, sparse(b)) - xs{2}, inf) == 0, '%s: sparse b', name);
    assert(all(ldlsubst(fa, fiw, sparse(n, 1)) == 0), '%s: empty sparse b', name);
    % k right-hand sides, dense and sparse: n x k, each column exactly its
    % single solve; a sparse B with an empty column gives a zero column (at
    % n = 1 a 1 x k B is a row, one right-hand side)
    if n == 1
      continue;
    end
    B = [b, sin((1:n)'), zeros(n, 1)];
    X = ldlsubst(fa, fiw, B);
    assert(isequal(size(X), [n 3]), '%s: size of X', name);
    for j = 1:3
      assert(isequal(X(:, j), ldlsubst(fa, fiw, B(:, j))), '%s: column %d', name, j);
    end
    assert(isequal(ldlsubst(fa, fiw, sparse(B)), X), '%s: sparse B', name);
    assert(isequal(size(ldlsubst(fa, fiw, zeros(n, 0))), [n 0]), '%s: n x 0', name);
    assert(norm(X(:, 2) - A \ B(:, 2), inf) <= 1e-6 * norm(X(:, 2), inf), '%s: column 2 far from A\\b', name);
  end

  % ldlnumeric's own default threshold (1e-5) trades stability for
  % sparsity: element growth leaves residuals well above eps on some of
  % these matrices, but the solve stays consistent with the factors.
  for k = 1:rows(cases)
    [name, A] = cases{k, 1:2};
    if rows(A) > 1000
      continue;
    end
    ne = nnz(tril(A));
    [keep, jcn, st, info] = ldlanalyse(ne, A);
    Lsymb = struct('keep', keep, 'Jcn', jcn, 'La', info(1), 'Liw', info(2));
    [fa, fiw, status, extra] = ldlnumeric(A, Lsymb); %#ok<ASGLU>
    assert(status == 0);
    b = A * ones(rows(A), 1);
    x = ldlsubst(fa, fiw, b);
    r = norm(A * x - b, inf) / (norm(A, inf) * norm(x, inf) + norm(b, inf));
    assert(r < 1e-9, '%s, default threshold: scaled residual %g', name, r);
  end
end

function x = solve1(varargin)
  % one requested output, also when called as a statement
  x = ldlsubst(varargin{:});
end

function two_outputs(fa, fiw, b)
  [x, y] = ldlsubst(fa, fiw, b); %#ok<ASGLU>
end

function [fa, fiw, status] = factorize(A, cntl)
  ne = nnz(tril(A));
  [keep, jcn, st, info] = ldlanalyse(ne, A);
  assert(st == 0 || st == 4, 'ldlanalyse status %d', st);
  Lsymb = struct('keep', keep, 'Jcn', jcn, 'La', info(1), 'Liw', info(2));
  if isempty(cntl)
    cntl = [0.1 0];
  end
  % all four outputs: ldlnumeric stores four whatever is requested
  [fa, fiw, status, extra] = ldlnumeric(A, Lsymb, cntl); %#ok<ASGLU>
end

function A = random_indefinite(n, density)
  % symmetric, values of both signs, a diagonal of mixed signs and some
  % zero diagonal entries
  do
    B = sprandn(n, n, density);
    d = randn(n, 1);
    d(rand(n, 1) < 0.3) = 0;
    A = B + B' + spdiags(d, 0, n, n);
  until nnz(A) > 0 && cond(full(A)) < 1e8
end

function K = kkt(nh, nc)
  % [H B'; B 0], H positive definite, B of full row rank
  R = sprandn(nh, nh, 0.05);
  H = R * R' + speye(nh);
  B = [speye(nc), sprandn(nc, nh - nc, 0.1)];
  B = B(:, randperm(nh));
  K = [H B'; B sparse(nc, nc)];
end

function A = tiny_diagonal(n)
  % tiny diagonal entries under large couplings: with a threshold of 0.5
  % most 1x1 pivots fail and are delayed or taken in 2x2 pivots
  do
    B = sprandn(n, n, 0.06) + spdiags(ones(n, 1), 1, n, n);
    A = B + B' + spdiags(1e-10 * randn(n, 1), 0, n, n);
  until cond(full(A)) < 1e8
end

function A = laplacian2d(k)
  % 5-point Laplacian on a k x k grid
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  A = kron(speye(k), T) + kron(T, speye(k));
end
