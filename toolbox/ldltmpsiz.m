function [tmpsiz, bound] = ldltmpsiz(Lsym)
% LDLTMPSIZ  Length of the update buffer NUMFACTOR needs for a factor record.
%
%   tmpsiz = ldltmpsiz(Lsym)
%   [tmpsiz, bound] = ldltmpsiz(Lsym)
%
%   Lsym is the record of STRUCTPLAN (fields L, the factor pattern, and
%   xsuper).  tmpsiz is the exact requirement: the largest
%   len*cnt - cnt*(cnt-1)/2 over the updates of a supernode by an earlier
%   supernode with two or more columns whose cnt columns and len remaining
%   rows are not consecutive in the target's row list; 0 when no update
%   goes through the buffer (NUMFACTOR treats any tmpsiz <= 0 as 1).
%   bound is the simpler sufficient length r*(r+1)/2, with r the largest
%   number of rows below the columns of a supernode with two or more
%   columns; tmpsiz <= bound always.
%
%   The requirement is found by replaying the updates symbolically: the
%   remaining rows of each supernode are handed on, in row order, to the
%   supernodes that hold them, exactly as the factorization does.  Call it
%   on the pattern returned by STRUCTPLAN (before L.L is replaced by the
%   numeric factor).
%
%   Example
%     A = gallery('poisson', 20);                 % 2-D Laplacian, n = 400
%     Lsym = structplan(A, permfill(A));
%     Lsym.tmpsiz = ldltmpsiz(Lsym);
%     [L, d] = numfactor(Lsym, A);
%
%   See also NUMFACTOR, STRUCTPLAN.

  S = Lsym.L;
  xs = double(Lsym.xsuper(:));
  nsuper = numel(xs) - 1;
  n = size(S, 1);
  [ii, jj] = find(S);                 % rows ascending within each column
  cp = [0; cumsum(accumarray(jj(:), 1, [n 1]))];
  colsuper = zeros(n, 1);
  for s = 1:nsuper
    colsuper(xs(s):xs(s+1)-1) = s;
  end
  tmpsiz = 0;
  r = 0;
  for u = 1:nsuper
    f = xs(u);
    w = xs(u+1) - f;
    if w < 2
      continue;
    end
    R = ii(cp(f)+1:cp(f+1));
    m = numel(R);
    r = max(r, m - w);
    i = w + 1;
    while i <= m
      t = colsuper(R(i));             % supernode of the next remaining row
      len = m - i + 1;
      cnt = sum(R(i:m) < xs(t+1));    % rows among the columns of t
      Rt = ii(cp(xs(t))+1:cp(xs(t)+1));
      % consecutive in R(t) exactly when R(t) has no other row in between
      if sum(Rt >= R(i) & Rt <= R(m)) > len
        tmpsiz = max(tmpsiz, len*cnt - cnt*(cnt-1)/2);
      end
      i = i + cnt;
    end
  end
  bound = r*(r+1)/2;
end
