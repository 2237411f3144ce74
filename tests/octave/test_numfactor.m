function test_numfactor()
% TEST_NUMFACTOR: numfactor in Octave against Octave's own chol and
% symbfact: L*D*L' reproduces P(perm, perm), skipped pivots of singular
% Laplacians, both reporting modes, the buffer length of ldltmpsiz and the
% argument messages.  Runs the permfill -> structplan -> numfactor chain.

  rand('seed', 7); randn('seed', 7);

  % Positive definite matrices: L*D*L' = P(p, p), and L*sqrt(D) = chol.
  for trial = 1:6
    n = 40 + 15*trial;
    B = sprandn(n, n, 3/n) + speye(n);
    A = B*B' + speye(n);
    Lsym = chain_record(A);
    [L, d, skip, raise] = numfactor(Lsym, A);
    p = Lsym.perm(:);
    assert(nnz(skip) == 0 && nnz(raise) == 0);
    assert(isequal(size(skip), [n 1]) && issparse(skip) && issparse(raise));
    assert(norm(L*diag(d)*L' - A(p, p), 1) <= 1e-13*norm(A, 1));
    C = chol(A(p, p), 'lower');
    assert(norm(L*diag(sqrt(d)) - C, 1) <= 1e-10*norm(C, 1));
    % the pattern is kept
    assert(isequal(spones(L), spones(Lsym.L)));
  end

  % Exact buffer length: enough succeeds, one less fails, bound holds.
  A = grid_laplacian(12) + speye(144);
  Lsym = chain_record(A);
  [need, bound] = ldltmpsiz(Lsym);
  assert(need > 1 && need <= bound);
  numfactor(setfield(Lsym, 'tmpsiz', need), A);
  numfactor(setfield(Lsym, 'tmpsiz', bound), A);
  expect_error(@() numfactor(setfield(Lsym, 'tmpsiz', need - 1), A), ...
               'Insufficient workspace in pnumfactor');
  expect_error(@() numfactor(setfield(Lsym, 'tmpsiz', 0), A), ...
               'Insufficient workspace in pnumfactor');

  % Singular graph Laplacian (no boundary conditions): one skipped pivot,
  % the reduced pivot near zero; the factor still reproduces the matrix.
  G = grid_laplacian(15);
  Lsym = chain_record(G);
  n = size(G, 1);
  pars = struct('canceltol', 1e-10);
  [L, d, skip] = numfactor(Lsym, G, pars);
  p = Lsym.perm(:);
  k = find(d == 0);
  assert(numel(k) == 1);
  assert(nnz(skip) <= 1 && abs(full(skip(k))) < 1e-10);
  assert(isequal(full(L(:, k)), double((1:n)' == k)));   % unit column
  assert(norm(L*diag(d)*L' - G(p, p), 1) <= 1e-12*norm(G, 1));
  % delayed mode: value 1, the reduced column kept undivided
  pars.delay = 1;
  [Ld, dd, skipd] = numfactor(Lsym, G, pars);
  assert(isequal(find(skipd), k) && full(skipd(k)) == 1);
  assert(isequal(dd, d));
  assert(full(Ld(k, k)) == full(skip(k)));          % the reduced pivot itself
  other = setdiff(1:n, k);
  assert(isequal(Ld(:, other), L(:, other)));

  % Rank-deficient normal matrix A*A': n - rank pivots skipped.
  M = [speye(30); sprandn(20, 30, 0.2)];
  N = M*M';                                          % 50 x 50, rank 30
  Lsym = chain_record(N);
  [L, d, skip] = numfactor(Lsym, N, struct('canceltol', 1e-8, 'delay', 1));
  assert(nnz(skip) == 20 && sum(d == 0) == 20);
  p = Lsym.perm(:);
  assert(norm(L*diag(d)*L' - N(p, p), 1) <= 1e-10*norm(N, 1));

  % absd: reference magnitudes in the original order.
  A = spdiags([1; 1; 1], 0, 3, 3);
  Lsym = struct('L', speye(3), 'perm', [3; 1; 2], 'xsuper', [1; 2; 3; 4], 'tmpsiz', 1);
  [~, d, skip] = numfactor(Lsym, A, struct('canceltol', 1), [2 0.5 0.5]);
  assert(isequal(find(skip), 2) && isequal(d, [1; 0; 1]));

  % Raise example: d = (1, 0.25, 1), multiplier 2, raise 0.24.
  A = sparse([1 0.9 0; 0.9 0.82 0.5; 0 0.5 2]);
  Lsym = struct('L', sparse([1 0 0; 1 1 0; 0 1 1]), 'perm', 1:3, 'xsuper', [1 2 4], 'tmpsiz', 1);
  [L, d, skip, raise] = numfactor(Lsym, A, struct('maxu', 2));
  assert(abs(d - [1; 0.25; 1]) < 1e-15);
  assert(abs(L(3, 2) - 2) < 1e-15 && isequal(find(raise), 2) && abs(full(raise(2)) - 0.24) < 1e-15);
  assert(nnz(skip) == 0);

  % Messages.
  Lsym = chain_record(speye(4) * 2);
  P = speye(4);
  expect_error(@() numfactor(Lsym), 'numfactor requires more input arguments');
  expect_error(@() numfactor(Lsym, sparse(3, 4)), 'P must be square');
  expect_error(@() numfactor(Lsym, eye(4)), 'P must be sparse');
  expect_error(@() numfactor(1, P), 'Parameter `L'' should be a structure.');
  expect_error(@() numfactor(rmfield(Lsym, 'perm'), P), 'Missing field L.perm.');
  expect_error(@() numfactor(setfield(Lsym, 'perm', 1:3), P), 'perm size mismatch');
  expect_error(@() numfactor(rmfield(Lsym, 'L'), P), 'Missing field L.L.');
  expect_error(@() numfactor(setfield(Lsym, 'L', speye(3)), P), 'Size L.L mismatch.');
  expect_error(@() numfactor(setfield(Lsym, 'L', eye(4)), P), 'L.L should be sparse.');
  expect_error(@() numfactor(rmfield(Lsym, 'xsuper'), P), 'Missing field L.xsuper.');
  expect_error(@() numfactor(setfield(Lsym, 'xsuper', 1:6), P), 'Size L.xsuper mismatch.');
  expect_error(@() numfactor(rmfield(Lsym, 'tmpsiz'), P), 'Missing field L.tmpsiz.');
  expect_error(@() numfactor(Lsym, P, 1), 'Parameter `pars'' should be a structure.');
  expect_error(@() numfactor(Lsym, P, struct(), 1:3), 'absd size mismatch');
  expect_error(@() numfactor(setfield(Lsym, 'perm', [1 1 2 3]), P), ...
               'L.perm should be a permutation of 1..n.');
  expect_error(@() numfactor(setfield(Lsym, 'xsuper', [1 3 3 5]), P), ...
               'L.xsuper should start at 1, increase strictly and end at n+1.');
  expect_error(@() numfactor(setfield(Lsym, 'L', sparse(ones(4))), P), ...
               'L.L must list each column''s diagonal first and its rows in ascending order.');
  expect_error(@() numfactor(setfield(Lsym, 'xsuper', [1 5]), P), ...
               'L.L does not match the supernodes of L.xsuper.');
  bad = Lsym;
  bad.L = sparse([1 0 0 0; 1 1 0 0; 0 0 1 0; 1 0 0 1]);
  bad.xsuper = [1 2 3 4 5];
  expect_error(@() numfactor(bad, P), 'L.L row lists are not nested as in a supernodal factor.');
end

function Lsym = chain_record(A)
% Factor record of A with the buffer length added: permfill and
% structplan when they are installed, else Octave's amd and symbfact with
% fundamental supernodes.
  if exist('structplan') == 3 && exist('permfill') == 3
    Lsym = structplan(A, permfill(A));
    % the pattern agrees with Octave's own symbolic factorization
    p = Lsym.perm(:);
    [~, ~, ~, ~, R] = symbfact(A(p, p));
    assert(isequal(spones(Lsym.L), spones(R')));
  else
    p = amd(A);
    [~, ~, ~, ~, R] = symbfact(A(p, p));
    S = spones(R');
    n = size(A, 1);
    xs = 1;
    for j = 2:n
      prev = find(S(:, j-1));
      if ~isequal(prev(2:end), find(S(:, j)))
        xs(end+1) = j; %#ok<AGROW>
      end
    end
    xs(end+1) = n + 1;
    Lsym = struct('L', S, 'perm', p(:), 'xsuper', xs(:));
  end
  Lsym.tmpsiz = ldltmpsiz(Lsym);
end

function G = grid_laplacian(k)
% Graph Laplacian of the k x k grid: degree on the diagonal, -1 for each edge.
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  T(1, 1) = 1; T(k, k) = 1;
  G = kron(T, speye(k)) + kron(speye(k), T);
end
