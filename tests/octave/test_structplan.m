function test_structplan()
% TEST_STRUCTPLAN  structplan in Octave: argument errors, the hand-checked
% records, random patterns against symbfact, and the permfill chain.

  T5 = tridiag(5);

  % Argument checks, in order.
  expect_error(@() structplan(T5), 'structplan requires more input arguments');
  expect_error(@() call3(T5, 1:5), 'structplan produces less output arguments');
  expect_error(@() structplan(sparse(2, 3), [1 2]), 'X must be square');
  expect_error(@() structplan(ones(3), 1), 'X must be sparse');
  expect_error(@() structplan(T5, 1:4), 'perm size mismatch');
  expect_error(@() structplan(T5, int32(1:5)), 'perm must be a double array');
  expect_error(@() structplan(sparse([1 1; 0 1]), [1 2]), ...
               'X must be structurally symmetric with no repeated entries.');
  expect_error(@() structplan(T5, [1 2 3 4 6]), 'perm must be a permutation of 1..n');
  expect_error(@() structplan(T5, [1 2 2.7 4 5]), 'perm must be a permutation of 1..n');
  expect_error(@() structplan(T5, [0 2 3 4 5]), 'perm must be a permutation of 1..n');

  % Hand-checked records.
  [L, st] = structplan(sparse(0, 0), []);
  assert(st, 0);
  assert(size(L.L), [0 0]);
  assert(isempty(L.perm));
  assert(L.xsuper, 1);
  assert(fieldnames(L), {'L'; 'perm'; 'xsuper'});

  [L, st] = structplan(speye(4), [3 1 4 2]);
  assert(st, 0);
  assert(L.perm, [3; 1; 4; 2]);
  assert(L.xsuper, (1:5)');
  assert(isequal(L.L, speye(4)));

  L = structplan(T5, 1:5);
  [i, ~] = find(L.L);
  assert(i' - 1, [0 1 1 2 2 3 3 4 4]);
  assert(L.perm', 1:5);
  assert(L.xsuper', [1 2 3 4 6]);
  assert(full(nonzeros(L.L))', ones(1, 9));

  L = structplan(T5, [5 1 4 2 3]);
  [i, ~] = find(L.L);
  assert(i' - 1, [0 1 1 4 2 3 3 4 4]);
  assert(L.perm', [5 4 1 2 3]);
  assert(L.xsuper', [1 2 3 4 6]);

  % 2.7 and 2.0 both mean column 2.
  A = structplan(tridiag(3), [2.7 1 3]);
  B = structplan(tridiag(3), [2.0 1 3]);
  assert(isequal(A, B));
  assert(A.perm', [2 1 3]);

  L = structplan(sparse(ones(3)), 1:3);
  assert(nnz(L.L), 6);
  assert(L.xsuper', [1 4]);

  arrow = speye(4);  arrow(1, :) = 1;  arrow(:, 1) = 1;
  L = structplan(arrow, 1:4);
  assert(nnz(L.L), 10);
  assert(L.xsuper', [1 5]);

  P = sparse([1 2 2 3], [2 1 3 2], 1, 4, 4) + speye(4);   % path 1-2-3, lone 4
  L = structplan(P, 1:4);
  assert(L.perm', 1:4);
  assert(L.xsuper', [1 2 4 5]);
  assert(full(sum(spones(L.L))), [2 2 1 1]);

  Q = sparse([1 3 2 4], [3 1 4 2], 1, 4, 4);                % paths 1-3, 2-4
  L = structplan(Q, 1:4);
  assert(L.perm', [1 3 2 4]);
  assert(L.xsuper', [1 3 5]);

  % Random patterns under random and permfill orderings against symbfact.
  rand('seed', 7);
  for trial = 1:40
    n = 1 + mod(trial * 7, 60);
    S = sprand(n, n, 0.01 + 0.005 * mod(trial, 6));
    S = spones(S + S');
    S = S - spdiags(diag(S), 0, n, n);            % no diagonal stored
    if mod(trial, 2)
      S = S + speye(n);
    end
    if mod(trial, 3) == 0
      p = permfill(S);
    else
      p = randperm(n);
    end
    [L, st] = structplan(S, p);
    assert(st, 0);
    q = L.perm(:)';
    assert(sort(q), 1:n);
    [c0] = symbfact(S(p, p) + speye(n));
    [c, ~, parent, ~, R] = symbfact(S(q, q) + speye(n));
    assert(nnz(L.L), sum(c0));                 % same fill as the given ordering
    assert(full(sum(spones(L.L), 1)), c(:)');  % column counts of the refined one
    assert(isequal(spones(L.L), spones(R')));  % the factor's pattern itself
    xs = L.xsuper(:)';
    assert(xs(1) == 1 && xs(end) == n + 1 && all(diff(xs) > 0));
    for s = 1:numel(xs) - 1
      for col = xs(s) + 1:xs(s + 1) - 1
        assert(parent(col - 1) == col);
        assert(c(col - 1) == c(col) + 1);
      end
    end
  end

  % The chain on a grid Laplacian.
  A = gallery('poisson', 12);
  p = permfill(A);
  L = structplan(A, p);
  assert(nnz(L.L), sum(symbfact(A(p, p))));
  assert(nnz(L.L), nnz(chol(A(L.perm, L.perm))));

  % The shared real square matrices (when present) under permfill; a
  % rectangular one (an LP constraint matrix) has no symmetric pattern.
  here = fileparts(mfilename('fullpath'));
  dirm = fullfile(fileparts(fileparts(here)), '..', 'shared', 'matrices');
  files = dir(fullfile(dirm, '*.mtx'));
  for k = 1:numel(files)
    S = read_pattern(fullfile(dirm, files(k).name));
    if isempty(S)
      continue;
    end
    n = size(S, 1);
    p = permfill(S);
    L = structplan(S, p);
    [c, ~, ~, ~, R] = symbfact(S(L.perm, L.perm) + speye(n));
    assert(nnz(L.L), sum(symbfact(S(p, p) + speye(n))), files(k).name);
    assert(isequal(spones(L.L), spones(R')), files(k).name);
  end
end

function S = read_pattern(file)
  % Symmetric pattern of a square Matrix Market coordinate file (lower
  % triangle stored); [] for a rectangular one.
  fid = fopen(file, 'r');
  line = fgetl(fid);
  while ischar(line) && numel(line) > 0 && line(1) == '%'
    line = fgetl(fid);
  end
  sz = sscanf(line, '%d');
  data = fscanf(fid, '%f', [3, sz(3)]);
  fclose(fid);
  if sz(1) ~= sz(2)
    S = [];
    return;
  end
  S = spones(sparse(data(1, :), data(2, :), 1, sz(1), sz(2)));
  S = spones(S + S');
end

function T = tridiag(n)
  e = ones(n, 1);
  T = spdiags([e 2*e e], -1:1, n, n);
end

function call3(X, p)
  [a, b, c] = structplan(X, p); %#ok<ASGLU>
end
